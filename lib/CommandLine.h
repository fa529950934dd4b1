#pragma once

#include <optional>

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class QTextStream;

// The way every program of the project reads its arguments. Options are read by
// QCommandLineParser: "--name=value" and "--name value" alike, and "--" ends the options, so that
// what follows is taken as it stands. "--help" (or "-h") prints the program's usage and
// "--version" its name and version on standard output, and the run ends with 0. Wrong usage is
// one line "<program>: reason" and a pointer to --help on standard error, exit 2. A command of a
// program names itself as "<program> <command>"; its version line names the program alone.
class CommandLine
{
public:
    enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

    // `usage` is the text --help prints, whole.
    CommandLine(const QString &program, const QString &version, const QString &usage);

    // Declares an option; `valueName` empty for a flag. The first name is the one reported.
    void addOption(const QStringList &names, const QString &valueName = QString());

    // Reads `arguments` (without the program's own name). Answers an exit status when the run
    // ends here: help or version printed, or wrong usage reported.
    std::optional<int> parse(const QStringList &arguments, QTextStream &out, QTextStream &err);

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }
    QStringList positionalArguments() const { return m_parser.positionalArguments(); }

    // Reports wrong usage found after parsing (a missing argument, a value out of range).
    int usageError(const QString &reason, QTextStream &err) const;

private:
    QString parseError() const;

    QString m_program;
    QString m_version;
    QString m_usage;
    QCommandLineParser m_parser;
};
