#include "App.h"
#include "CommandLine.h"
#include "FileTypes.h"
#include "MainWindow.h"

#include <QTextStream>

namespace {

QString usageText()
{
    return QStringLiteral("Usage: pictavia [PICTURE]\n"
                          "       pictavia --help | --version\n"
                          "Turns a picture into a jigsaw puzzle played in a web browser. PICTURE,\n"
                          "a path or a file URL, opens as one chosen with Image.\n"
                          "\n"
                          "Options:\n"
                          "  --help       this text\n"
                          "  --version    the program's version\n"
                          "-- ends the options: a picture named after it may begin with a dash.\n");
}

CommandLine commandLine()
{
    return CommandLine(QStringLiteral("pictavia"), QStringLiteral(PICTAVIA_VERSION), usageText());
}

// The arguments as given, Qt's own options among them.
QStringList givenArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char *argv[])
{
    {
        // Help and the version need no display: they are printed before the application is made
        // when the arguments hold nothing else. Anything else is read once Qt has taken its own.
        QTextStream out(stdout);
        QString ignored;
        QTextStream quiet(&ignored);
        CommandLine line = commandLine();
        if (line.parse(givenArguments(argc, argv), out, quiet) == CommandLine::ExitOk)
            return CommandLine::ExitOk;
    }
    FileTypesAny();
    App app(argc, argv);
    QString picture;
    {
        QTextStream out(stdout);
        QTextStream err(stderr);
        CommandLine line = commandLine();
        if (const std::optional<int> done = line.parse(app.arguments().mid(1), out, err))
            return *done;
        if (line.positionalArguments().size() > 1)
            return line.usageError(QStringLiteral("one picture at most"), err);
        picture = App::pictureArgument(line.positionalArguments().value(0));
    }
    app.openApplication();
    int code = 0;
    {
        // Destroyed before the application closes: its background work is stopped and waited
        // for, never left running while the program ends.
        MainWindow window;
        window.show();
        if (!picture.isEmpty())
            window.openPicture(picture);
        code = app.exec();
    }
    app.closeApplication();
    return code;
}
