/*
 * Wraps QCommandLineParser so that each program declares its options and then calls parse. parse
 * answers an exit status when help, version or a parse error ends the run, and nullopt when the
 * caller should go on to read isSet, value and positionalArguments. Parse errors are reworded by
 * parseError and printed through usageError, which callers also use for checks of their own after
 * parsing.
 */
#include "CommandLine.h"

#include <QRegularExpression>
#include <QTextStream>

CommandLine::CommandLine(const QString &program, const QString &version, const QString &usage)
    : m_program(program)
    , m_version(version)
    , m_usage(usage)
{
    // Options may follow the positional arguments, as in "create IMAGE FOLDER --force".
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // Compacted short options: "-hx" reads as "-h" followed by "-x", so a single-dash word is
    // never taken as one long option.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    addOption({ QStringLiteral("help"), QStringLiteral("h") });
    addOption({ QStringLiteral("version") });
}

void CommandLine::addOption(const QStringList &names, const QString &valueName)
{
    // The descriptions live in the usage text, which each program words as a whole.
    m_parser.addOption(QCommandLineOption(names, QString(), valueName));
}

std::optional<int> CommandLine::parse(const QStringList &arguments, QTextStream &out,
                                      QTextStream &err)
{
    // The parser skips the first entry as the program's name, so m_program is put in front and
    // callers pass only the real arguments.
    if (!m_parser.parse(QStringList { m_program } + arguments))
        return usageError(parseError(), err);
    if (m_parser.isSet(QStringLiteral("help"))) {
        out << m_usage;
        out.flush();
        return ExitOk;
    }
    if (m_parser.isSet(QStringLiteral("version"))) {
        // Only the first word of the name, so a command named "tool create" prints "tool" and then
        // the version.
        out << m_program.section(QLatin1Char(' '), 0, 0) << ' ' << m_version << '\n';
        out.flush();
        return ExitOk;
    }
    return std::nullopt;
}

// The parser's reason in the programs' own words: the option as it was typed.
QString CommandLine::parseError() const
{
    const QStringList unknown = m_parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const QString &name = unknown.first();
        // One-letter names are reported with one dash and longer ones with two: "x" gives "-x",
        // "force" gives "--force".
        return QStringLiteral("unknown option %1")
            .arg((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    }
    // Matches the parser's message for an option given without its value; any other message falls
    // through unchanged.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'\\.$"));
    if (const QRegularExpressionMatch m = missing.match(m_parser.errorText()); m.hasMatch())
        return QStringLiteral("%1 needs a value").arg(m.captured(1));
    return m_parser.errorText();
}

int CommandLine::usageError(const QString &reason, QTextStream &err) const
{
    err << m_program << ": " << reason << "\nTry '" << m_program << " --help'.\n";
    err.flush();
    return ExitUsage;
}
