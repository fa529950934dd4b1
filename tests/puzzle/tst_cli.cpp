/*
 * Runs the built pictavia-cli "create" command as a child process and checks what it prints, its
 * exit code and the files it leaves in an output folder. initTestCase must run first: it finds the
 * program and writes the input pictures into one temporary folder, which is also each run's
 * working directory, so relative arguments such as "portrait.jpg" or "made" resolve there. The run
 * helper feeds every test, and each test clears its own output folder before it runs, so rows do
 * not see each other's results.
 */
#include "PictureFixtures.h"
#include "TestRegistry.h"
#include "TestableCreator.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestCreateCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_cli;

    // Runs the command line; its exit code, or -1 when it did not end normally.
    int run(const QStringList &args, QString *stdOut, QString *stdErr)
    {
        QProcess cli;
        // The runtime folder points into the temporary folder, so the command never touches the
        // user's real runtime directory.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        cli.setProcessEnvironment(env);
        cli.setWorkingDirectory(m_dir.path());
        cli.start(m_cli, QStringList { QStringLiteral("create") } + args);
        // A hang past 60 seconds or a crash gives -1, which never matches an expected code, so the
        // row fails rather than blocking.
        if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit)
            return -1;
        *stdOut = QString::fromUtf8(cli.readAllStandardOutput());
        *stdErr = QString::fromUtf8(cli.readAllStandardError());
        return cli.exitCode();
    }

private slots:
    void initTestCase()
    {
        // Tests land in <build>/tests/bin, programs in <build>/bin.
        m_cli = QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/pictavia-cli");
        QVERIFY2(QFile::exists(m_cli), qPrintable(m_cli));
        QVERIFY(m_dir.isValid());
        QVERIFY(patternImage(800, 600).save(m_dir.filePath(QStringLiteral("photo.jpg"))));
        // A phone photo held sideways, 400 x 300 as stored, 300 x 400 upright.
        QFile portrait(m_dir.filePath(QStringLiteral("portrait.jpg")));
        QVERIFY(portrait.open(QIODevice::WriteOnly));
        // The camera stores the 300 x 400 upright view turned, as 400 x 300, and a little-endian
        // EXIF block tags it 6; only a reader that honours the tag sees it upright.
        portrait.write(
            withOrientation(encodedAs(storedAs(quadrants(QSize(300, 400)), 6), "jpeg"), 6, false));
        portrait.close();
        // The same as a phone saves it in HEIC; empty when libheif cannot encode.
        QFile portraitHeic(m_dir.filePath(QStringLiteral("portrait.heic")));
        QVERIFY(portraitHeic.open(QIODevice::WriteOnly));
        // An empty result still writes the file, and create() skips the HEIC row when it finds it
        // empty.
        portraitHeic.write(heic(storedAs(quadrants(QSize(300, 400)), 6), 6));
        portraitHeic.close();
        QFile text(m_dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture\n");
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("runtime")));
        // Owner-only access (0700) is the mode the XDG base directory rules require for a runtime
        // directory.
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void create_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QSize>("piece"); // of a successful run
        QTest::addColumn<int>("pieces");
        const QString image = QStringLiteral("IMAGE");
        const QString out = QStringLiteral("OUT");
        // 640 / 6 = 106 and 480 / 6 = 80, with the remainder dropped.
        QTest::newRow("defaults: 640x480 in 6x6")
            << QStringList { image, out } << 0 << QSize(106, 80) << 36;
        QTest::newRow("pieces and size")
            << QStringList { image, out, QStringLiteral("--pieces"), QStringLiteral("4x3"),
                             QStringLiteral("--size=300x200") }
            << 0 << QSize(75, 66) << 12;
        QTest::newRow("fit like the preview")
            << QStringList { image, out, QStringLiteral("--fit"), QStringLiteral("614x350") } << 0
            << QSize(77, 58) << 36;
        QTest::newRow("fit the upright photo")
            << QStringList { QStringLiteral("portrait.jpg"), out, QStringLiteral("--fit"),
                             QStringLiteral("614x350") }
            << 0 << QSize(43, 58) << 36;
        QTest::newRow("fit the upright heic photo")
            << QStringList { QStringLiteral("portrait.heic"), out, QStringLiteral("--fit"),
                             QStringLiteral("614x350") }
            << 0 << QSize(43, 58) << 36;
        // Exit 1 is for a well-formed command that cannot be carried out; the rows from "no
        // arguments" down expect exit 2 for a malformed command line.
        QTest::newRow("missing image")
            << QStringList { QStringLiteral("absent.jpg"), out } << 1 << QSize() << 0;
        QTest::newRow("missing image with fit")
            << QStringList { QStringLiteral("absent.jpg"), out, QStringLiteral("--fit"),
                             QStringLiteral("614x350") }
            << 1 << QSize() << 0;
        QTest::newRow("not a picture")
            << QStringList { QStringLiteral("notes.txt"), out } << 1 << QSize() << 0;
        QTest::newRow("missing parent folder")
            << QStringList { image, QStringLiteral("absent/deeper") } << 1 << QSize() << 0;
        QTest::newRow("no arguments") << QStringList {} << 2 << QSize() << 0;
        QTest::newRow("no folder") << QStringList { image } << 2 << QSize() << 0;
        QTest::newRow("three paths") << QStringList { image, out, out } << 2 << QSize() << 0;
        QTest::newRow("no pieces")
            << QStringList { image, out, QStringLiteral("--pieces"), QStringLiteral("0x3") } << 2
            << QSize() << 0;
        QTest::newRow("too many pieces")
            << QStringList { image, out, QStringLiteral("--pieces"), QStringLiteral("21x2") } << 2
            << QSize() << 0;
        // Both options fix the picture's size, so asking for the two together is treated as wrong
        // usage.
        QTest::newRow("size and fit") << QStringList { image,
                                                       out,
                                                       QStringLiteral("--size"),
                                                       QStringLiteral("300x200"),
                                                       QStringLiteral("--fit"),
                                                       QStringLiteral("300x200") }
                                      << 2 << QSize() << 0;
        QTest::newRow("size not WxH")
            << QStringList { image, out, QStringLiteral("--size"), QStringLiteral("big") } << 2
            << QSize() << 0;
        QTest::newRow("option without value")
            << QStringList { image, out, QStringLiteral("--pieces") } << 2 << QSize() << 0;
        QTest::newRow("unknown option")
            << QStringList { image, out, QStringLiteral("--colour"), QStringLiteral("red") } << 2
            << QSize() << 0;
    }
    // Success prints the page's URL alone; failure one line of reason and
    // exit 1; wrong usage exit 2. Nothing is written unless it succeeds.
    void create()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QSize, piece);
        QFETCH(int, pieces);
        const QString out = m_dir.filePath(QStringLiteral("out"));
        // The folder is rebuilt empty for every row, so the emptiness check on failure and the
        // file count on success see only this run.
        QDir(out).removeRecursively();
        QVERIFY(QDir().mkpath(out));
        // IMAGE and OUT are placeholders because the absolute temporary paths are only known at
        // run time; other names stay relative to the working directory.
        for (QString &arg : args) {
            if (arg == QLatin1String("IMAGE"))
                arg = m_dir.filePath(QStringLiteral("photo.jpg"));
            else if (arg == QLatin1String("OUT"))
                arg = out;
        }
        // The HEIC file is checked through m_dir because the argument is relative.
        if (!args.isEmpty() && args.first().endsWith(QLatin1String(".heic"))
            && QFileInfo(m_dir.filePath(args.first())).size() == 0)
            QSKIP("libheif has no HEVC encoder here");
        QString stdOut, stdErr;
        // The command's error output becomes the failure message, so a wrong exit code shows why.
        QVERIFY2(run(args, &stdOut, &stdErr) == exitCode, qPrintable(stdErr));

        if (exitCode != 0) {
            QVERIFY(stdOut.isEmpty());
            QVERIFY(!stdErr.isEmpty());
            if (exitCode == 1)
                QCOMPARE(stdErr.count(QLatin1Char('\n')), 1);
            QVERIFY(QDir(out).isEmpty());
            return;
        }
        const QString page = out + QStringLiteral("/puzzle.htm");
        QCOMPARE(stdOut, QUrl::fromLocalFile(page).toString() + QLatin1Char('\n'));
        QVERIFY(stdErr.isEmpty());
        const QStringList files = QDir(out).entryList({ QStringLiteral("*.jpg") }, QDir::Files);
        QCOMPARE(files.size(), pieces + 1);
        // There are pieces + 1 ≥ 2 files, so whenever the first is preview.jpg the last is a
        // piece, and any piece carries the expected size.
        const QString name
            = files.first() == QLatin1String("preview.jpg") ? files.last() : files.first();
        // QImageReader reports the size from the file header without decoding the picture.
        QCOMPARE(QImageReader(out + QLatin1Char('/') + name).size(), piece);
    }

    // The user's own files under a puzzle's names stop the command, which says so in one line;
    // --force replaces them.
    void theUsersFilesNeedForce_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("refused") << QStringList {} << 1;
        QTest::newRow("forced") << QStringList { QStringLiteral("--force") } << 0;
    }
    void theUsersFilesNeedForce()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        const QString out = m_dir.filePath(QStringLiteral("users"));
        QDir(out).removeRecursively();
        QVERIFY(QDir().mkpath(out));
        // A 640-wide preview and a hand-written page stand in for the user's own files under the
        // names a puzzle uses.
        QVERIFY(patternImage(640, 480).save(out + QStringLiteral("/preview.jpg")));
        QFile own(out + QStringLiteral("/puzzle.htm"));
        QVERIFY(own.open(QIODevice::WriteOnly));
        own.write("<p>my page</p>");
        own.close();
        QString stdOut, stdErr;
        // photo.jpg is relative and resolves through the working directory to the test picture.
        QCOMPARE(run(QStringList { QStringLiteral("photo.jpg"), out } + options, &stdOut, &stdErr),
                 exitCode);
        // After a forced run the preview is 100 pixels wide; a refused run must leave the user's
        // 640-wide file as it was.
        QCOMPARE(QImageReader(out + QStringLiteral("/preview.jpg")).size().width(),
                 exitCode == 0 ? 100 : 640);
        if (exitCode == 0)
            return;
        QCOMPARE(stdErr.count(QLatin1Char('\n')), 1);
        for (const char *word : { "preview.jpg", "puzzle.htm", "--force" })
            QVERIFY2(stdErr.contains(QLatin1String(word)), qPrintable(stdErr));
        // Only the user's two files remain, so a refused run writes no pieces at all.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 2);
    }

    // A missing output folder whose parent exists is made; a run that fails
    // does not leave it behind.
    void missingFolderIsMade_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("picture") << QStringLiteral("photo.jpg") << 0;
        QTest::newRow("not a picture") << QStringLiteral("notes.txt") << 1;
    }
    void missingFolderIsMade()
    {
        QFETCH(QString, image);
        QFETCH(int, exitCode);
        const QString out = m_dir.filePath(QStringLiteral("made"));
        // The folder is removed first so that the run itself must create it, and so a failed run
        // can be shown to leave nothing behind.
        QDir(out).removeRecursively();
        QString stdOut, stdErr;
        QVERIFY2(run({ image, QStringLiteral("made") }, &stdOut, &stdErr) == exitCode,
                 qPrintable(stdErr));
        QCOMPARE(QFile::exists(out + QStringLiteral("/puzzle.htm")), exitCode == 0);
        // On failure even the empty folder must be gone, not just the page.
        QCOMPARE(QFileInfo::exists(out), exitCode == 0);
    }
};
PICTAVIA_TEST(TestCreateCommand)

#include "tst_cli.moc"
