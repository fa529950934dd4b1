/*
 * Runs each of the three built programs as a child process with rows of arguments, then checks the
 * exit code, the whole of standard error and, loosely, standard output. initTestCase prepares one
 * temporary folder for all rows. It holds a script whose name begins with a dash and a runtime
 * folder with owner-only access. arguments_data builds the rows, and any "<dir>" in them is
 * replaced by that folder's path in arguments before the program starts. Each run gets XDG data
 * and runtime folders inside the temporary folder and runs with it as the working directory.
 */
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The three programs read their arguments the same way: "--name=value" and "--name value",
// "--" ending the options, --help and --version on standard output with 0, wrong usage one line
// and a pointer to --help on standard error with 2. One table, run against the built programs.
class TestCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Any name other than the first two falls back to kv-admin's binary, so a misspelled program
    // name in the table silently runs kv-admin.
    static QString programPath(const QString &program)
    {
        if (program == u"pictavia")
            return QStringLiteral(PICTAVIA_BIN);
        if (program == u"pictavia-cli")
            return QStringLiteral(PICTAVIA_CLI_BIN);
        return QStringLiteral(KV_ADMIN_BIN);
    }

private slots:
    // Runs once before every row, so the files made here are shared by all rows and by all three
    // programs.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The leading dash lets rows check that a file name starting with "-" is read as a file
        // once "--" has ended the options.
        QFile script(m_dir.filePath(QStringLiteral("-dash.js")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The "-- ends the options" row looks for "total" in standard output, so this word must
        // stay in the script.
        script.write("var total = 1;\n");
        // The platform's runtime folder, private, so that nothing warns about it.
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args"); // <dir>: a folder of the test's own
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // what standard output holds; "*" anything
        QTest::addColumn<QString>("err"); // standard error, whole
        // Each program gets the same five rows, named with the program first, for example
        // "kv-admin --help".
        for (const QString program : { "pictavia", "pictavia-cli", "kv-admin" }) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s %s", qPrintable(program), name) << program;
            };
            // The help pointer every usage error must end with, for example "Try 'pictavia-cli
            // --help'.\n".
            const QString tryHelp = "Try '" + program + " --help'.\n";
            // A non-empty expected output other than "*" is matched as a substring, so only
            // "Usage:" somewhere in the help is required.
            row("--help") << QStringList { "--help" } << 0 << "Usage:"
                          << "";
            row("-h") << QStringList { "-h" } << 0 << "Usage:"
                      << "";
            row("--version") << QStringList { "--version" } << 0 << program + " 0.1.0\n"
                             << "";
            row("unknown option") << QStringList { "--nonsense" } << 2 << ""
                                  << program + ": unknown option --nonsense\n" + tryHelp;
            row("unknown short option")
                << QStringList { "-q" } << 2 << "" << program + ": unknown option -q\n" + tryHelp;
        }
        // Rows that apply to one program only take their own full names through newRow; this
        // lambda shadows the one in the loop above.
        const auto row = [](const char *name, const char *program) -> QTestData & {
            return QTest::newRow(name) << QString::fromLatin1(program);
        };
        row("pictavia: two pictures", "pictavia")
            << QStringList { "a.png", "b.png" } << 2 << ""
            << "pictavia: one picture at most\nTry 'pictavia --help'.\n";

        row("pictavia-cli: --prefix=zz", "pictavia-cli")
            << QStringList { "compress", "--prefix=zz", "<dir>/-dash.js" } << 0 << "zz"
            << "";
        row("pictavia-cli: --prefix zz", "pictavia-cli")
            << QStringList { "compress", "--prefix", "zz", "<dir>/-dash.js" } << 0 << "zz"
            << "";
        // A missing image gives exit 1 and a message naming the file rather than a usage error
        // with exit 2, which shows "--pieces=3x3" itself was accepted.
        row("pictavia-cli: --pieces=3x3", "pictavia-cli")
            << QStringList { "create", "<dir>/none.png", "<dir>", "--pieces=3x3" } << 1 << ""
            << "pictavia-cli create: no such image file: <dir>/none.png\n";
        // Usage errors inside a command name the command both in the message and in the help
        // pointer.
        row("pictavia-cli: a value missing", "pictavia-cli")
            << QStringList { "compress", "--prefix" } << 2 << ""
            << "pictavia-cli compress: --prefix needs a value\n"
               "Try 'pictavia-cli compress --help'.\n";
        row("pictavia-cli: -- ends the options", "pictavia-cli")
            << QStringList { "compress", "--", "-dash.js" } << 0 << "total"
            << "";
        // After "--", "--help" is taken as a command name, not an option, so the program reports
        // an unknown command.
        row("pictavia-cli: no option after --", "pictavia-cli")
            << QStringList { "--", "--help" } << 2 << ""
            << "pictavia-cli: unknown command --help\nTry 'pictavia-cli --help'.\n";

        // "*" skips the standard output check, because only the exit code and an empty standard
        // error matter here.
        row("kv-admin: --data=DIR", "kv-admin")
            << QStringList { "--data=<dir>/site", "setup" } << 0 << "*"
            << "";
        row("kv-admin: --data DIR", "kv-admin")
            << QStringList { "--data", "<dir>/site", "setup" } << 0 << "*"
            << "";
        row("kv-admin: a value missing", "kv-admin")
            << QStringList { "pending", "--data" } << 2 << ""
            << "kv-admin: --data needs a value\nTry 'kv-admin --help'.\n";
        // "--data=" with nothing after the equals sign must be refused exactly like "--data" with
        // no value at all.
        row("kv-admin: an empty value", "kv-admin")
            << QStringList { "pending", "--data=" } << 2 << ""
            << "kv-admin: --data needs a value\nTry 'kv-admin --help'.\n";
        row("kv-admin: no option after --", "kv-admin")
            << QStringList { "--", "--help" } << 2 << ""
            << "kv-admin: unknown command --help\nTry 'kv-admin --help'.\n";
    }
    void arguments()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // QFETCH gives local copies, so replacing "<dir>" here leaves the table unchanged for
        // later rows.
        for (QString &arg : args)
            arg.replace(QStringLiteral("<dir>"), m_dir.path());
        // Standard error also needs the path, because the missing-image message quotes the full
        // file name.
        err.replace(QStringLiteral("<dir>"), m_dir.path());
        // A site's data folder as serve makes it: kv-admin refuses a folder without www/.
        QDir().mkpath(m_dir.filePath(QStringLiteral("site/www")));

        QProcess run;
        run.setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Redirecting the XDG folders keeps each program's data and runtime files inside the
        // temporary folder.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        run.setProcessEnvironment(env);
        run.start(programPath(program), args);
        QVERIFY(run.waitForStarted());
        // Closing standard input means a program that reads it sees end of input at once instead
        // of waiting.
        run.closeWriteChannel();
        QVERIFY(run.waitForFinished(60000));
        const QString shown = QString::fromUtf8(run.readAllStandardOutput());
        const QString told = QString::fromUtf8(run.readAllStandardError());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        // On a wrong exit code, the program's standard error is printed to explain it.
        QVERIFY2(run.exitCode() == exitCode, qPrintable(told));
        QCOMPARE(told, err);
        // An empty expected value demands empty output, "*" accepts anything, and any other value
        // must appear somewhere in the output.
        if (out.isEmpty())
            QCOMPARE(shown, QString());
        else if (out != u"*")
            QVERIFY2(shown.contains(out), qPrintable(shown));
    }
};

PICTAVIA_TEST(TestCommandLine)
#include "tst_commandline.moc"
