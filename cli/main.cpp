#include "CliCommands.h"
#include "CommandLine.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

// The offscreen platform wants a private runtime folder and warns on stderr
// when it has none; stderr is kept for the command's own one-line reasons.
static void ensureRuntimeDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const QString dir = QDir::tempPath() + QStringLiteral("/pictavia-runtime-%1").arg(getuid());
    if (!QDir().mkpath(dir))
        return;
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}

QString usageText()
{
    return QStringLiteral(
        "Usage:\n"
        "  pictavia-cli create IMAGE FOLDER [--pieces CxR] [--size WxH | --fit WxH]\n"
        "                      [--force]\n"
        "  pictavia-cli compress [--html] [--prefix P] [FILE]\n"
        "  pictavia-cli --help | --version\n"
        "\n"
        "Options take their value as --name=VALUE or --name VALUE; -- ends the options.\n");
}

int main(int argc, char *argv[])
{
    // Drawing captions needs fonts and a platform; none of it needs a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ensureRuntimeDir();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("pictavia-cli"));
    QGuiApplication::setApplicationVersion(QStringLiteral(PICTAVIA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    // The command is the first argument that is no option; what follows it is the command's.
    const QStringList args = app.arguments().mid(1);
    qsizetype verb = 0;
    while (verb < args.size() && args.at(verb).startsWith(QLatin1Char('-'))
           && args.at(verb) != QLatin1String("--"))
        ++verb;
    if (verb < args.size() && args.at(verb) == QLatin1String("--"))
        ++verb;
    CommandLine before(QStringLiteral("pictavia-cli"), QStringLiteral(PICTAVIA_VERSION),
                       usageText());
    if (const std::optional<int> done = before.parse(args.mid(0, verb), out, err))
        return *done;
    if (verb >= args.size())
        return before.usageError(QStringLiteral("no command"), err);
    const QString command = args.at(verb);
    if (command == QLatin1String("compress"))
        return runCompress(args.mid(verb + 1), out, err);
    if (command == QLatin1String("create"))
        return runCreate(args.mid(verb + 1), out, err);
    return before.usageError(QStringLiteral("unknown command %1").arg(command), err);
}
