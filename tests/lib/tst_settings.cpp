/*
 * Tests ZorenSettings by writing raw file bytes into a fresh ConfigHome for each test and checking
 * what the store reads, answers and saves back. The init and cleanup slots create and drop that
 * home around every test function and data row. storeOf writes the bytes, then builds a store over
 * the written path. Most tests are data-driven pairs: a _data slot lists file contents with
 * expected keys or saved bytes, and the matching slot loads, queries and saves them. Keys are
 * "section.name" and match without regard to case. Entries before any header belong to the common
 * section.
 */
#include "ConfigHome.h"
#include "TestRegistry.h"
#include "ZorenSettings.h"

#include <climits>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

class TestSettings : public QObject
{
    Q_OBJECT
private:
    // Recreated before each test function and each data row, so every test sees its own empty
    // folder; relative names such as "out.ini" or "user.ini" are expected to land in it.
    std::unique_ptr<ConfigHome> home;

    // A store loaded from a file with these bytes.
    std::unique_ptr<ZorenSettings> storeOf(const QByteArray &bytes, const QString &name = "in.ini")
    {
        // The path is absolute, so the store reads exactly the file just written, whatever folder
        // it would otherwise resolve names against.
        const QString path = home->path(name);
        ConfigHome::writeFile(path, bytes);
        // The second argument is the preferences flag; with it false, relative names resolve
        // against the program's folder instead (see fileNames).
        return std::make_unique<ZorenSettings>(path, true);
    }

private slots:
    // QtTest runs init before, and cleanup after, every test function and every data row, so no
    // file survives from one row to the next.
    void init() { home = std::make_unique<ConfigHome>(); }
    void cleanup() { home.reset(); }

    // Each row gives file bytes, the key to ask for and the expected text; `absent` is the very
    // default that reading passes to Get, so a row expecting it means the key was not found or its
    // value was blank.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString absent = QStringLiteral("<default>");

        // Only the first '=' splits: under [x], "a=b=c" gives name "a" and value "b=c".
        QTest::newRow("split at first =") << QByteArray("[x]\na=b=c\n") << "x.a"
                                          << "b=c";
        // Neither name nor value is trimmed, so "key = value" stores name "key " and value "
        // value".
        QTest::newRow("name keeps its spaces") << QByteArray("[s]\nkey = value\n") << "s.key "
                                               << " value";
        QTest::newRow("trimmed name is another key")
            << QByteArray("[s]\nkey = value\n") << "s.key" << absent;
        QTest::newRow("headers ignore case, later line wins")
            << QByteArray("[MainWindow]\nPos=1\n[mainwindow]\npos=2\n") << "MAINWINDOW.Pos"
            << "2";
        // Entries above the first header are reachable both by the bare name and under "Common.",
        // and names match without regard to case.
        QTest::newRow("before first header, bare key")
            << QByteArray("Language=fr.lng\n[a]\nb=c\n") << "language"
            << "fr.lng";
        QTest::newRow("before first header, common key")
            << QByteArray("Language=fr.lng\n[a]\nb=c\n") << "Common.Language"
            << "fr.lng";
        QTest::newRow("section headed twice adds up")
            << QByteArray("[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n") << "a.x"
            << "1";
        QTest::newRow("line without = reads as absent")
            << QByteArray("[s]\nJustAName\n") << "s.justaname" << absent;
        // ';' has no special meaning, so "; note" is simply a name in the common section.
        QTest::newRow("no comment syntax") << QByteArray("; note=1\n") << "; note"
                                           << "1";
        QTest::newRow("blank value reads as absent")
            << QByteArray("[s]\nk=   \n") << "s.k" << absent;
        // "[]" opens a section whose name is empty, so its entries are read as ".k".
        QTest::newRow("empty header") << QByteArray("[]\nk=v\n") << ".k"
                                      << "v";
        // Spaces outside the brackets are dropped, but spaces inside them stay part of the section
        // name.
        QTest::newRow("header name kept exactly") << QByteArray("  [ a b ]  \nk=v\n") << " a b .k"
                                                  << "v";
        QTest::newRow("dotted header") << QByteArray("[a.b]\nc=d\n") << "a.b.c"
                                       << "d";
        // A '[' with no closing bracket is not a header, so the following "k=v" stays in the
        // common section and reads as bare "k".
        QTest::newRow("lone bracket is an entry") << QByteArray("[\nk=v\n") << "k"
                                                  << "v";
        QTest::newRow("dotted name")
            << QByteArray("[MainWindow]\nMenu.File=Datei\n") << "mainwindow.menu.file"
            << "Datei";
        QTest::newRow("utf-8 text") << QByteArray("[s]\nk=Gr\xc3\xbc\xc3\x9f\x65\n") << "s.k"
                                    << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65");
        QTest::newRow("last line without ending") << QByteArray("[s]\nk=v") << "s.k"
                                                  << "v";

        // Files edited elsewhere.
        QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF[s]\nk=v\n") << "s.k"
                                                 << "v";
        QTest::newRow("crlf: value without cr") << QByteArray("[s]\r\nk=v\r\n") << "s.k"
                                                << "v";
        QTest::newRow("cr only") << QByteArray("[s]\rk=v\rj=w") << "s.j"
                                 << "w";
        QTest::newRow("mixed endings") << QByteArray("[s]\r\nk=v\nj=w\rl=x\r\n") << "s.l"
                                       << "x";
        QTest::newRow("empty lines between crlf") << QByteArray("[s]\r\n\r\n\r\nk=v\r\n") << "s.k"
                                                  << "v";
        // The explicit lengths are needed because the literals hold a NUL; without them both the
        // QByteArray and the QStringView would stop at it.
        QTest::newRow("nul byte kept")
            << QByteArray("[s]\nk=a\0b\n", 10) << "s.k" << QStringView(u"a\u0000b", 3).toString();
        // A bad byte run inside one value must not stop parsing, so later lines are still read.
        QTest::newRow("invalid utf-8 does not stop reading")
            << QByteArray("[s]\nk=\xff\xfe\xc3\nz=ok\n") << "s.z"
            << "ok";
    }
    void reading()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const auto store = storeOf(file);
        // The same text as `absent` is passed as the default, so a missing key compares equal to
        // that row's expectation.
        const QVariant got = store->Get(key, QStringLiteral("<default>"));
        QCOMPARE(got.toString(), expected);
        // Every answer, stored or default, must come back as a QString, not as some other variant
        // type.
        QCOMPARE(got.metaType(), QMetaType::fromType<QString>());
    }

    // Expected saved form: section headers and names in lower case, each section followed by a
    // blank line, and pre-header entries gathered under [common].
    void writing_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("entries before first header go to common")
            << QByteArray("Language=x\n[MainWindow]\nPos=1\n")
            << QByteArray("[common]\nlanguage=x\n\n[mainwindow]\npos=1\n\n");
        QTest::newRow("split at first =")
            << QByteArray("[x]\na=b=c\n") << QByteArray("[x]\na=b=c\n\n");
        QTest::newRow("white space kept")
            << QByteArray("[s]\nkey = value \n") << QByteArray("[s]\nkey = value \n\n");
        // A line without '=' is kept as a name with an empty value, so it is written back with a
        // trailing '='.
        QTest::newRow("line without = written with =")
            << QByteArray("[s]\nJustAName\n") << QByteArray("[s]\njustaname=\n\n");
        // Entries under an empty header, and entries with an empty name, are read but dropped on
        // saving.
        QTest::newRow("empty header not written")
            << QByteArray("[]\nk=v\n[s]\na=b\n") << QByteArray("[s]\na=b\n\n");
        QTest::newRow("empty names not written")
            << QByteArray("=v\n[s]\n=w\na=b\n") << QByteArray("[s]\na=b\n\n");
        // A section headed twice is written once, its entries in the order they were first seen.
        QTest::newRow("section headed twice") << QByteArray("[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n")
                                              << QByteArray("[a]\nx=1\nz=3\n\n[b]\ny=2\n\n");
        // "X=3" matches the earlier "x", so it replaces that value but keeps the first entry's
        // place ahead of y.
        QTest::newRow("later line wins, first place kept")
            << QByteArray("[a]\nx=1\ny=2\nX=3\n") << QByteArray("[a]\nx=3\ny=2\n\n");
        // A key is split at its first dot, so [a.b] with c=d becomes section "a" with name "b.c".
        QTest::newRow("dotted header")
            << QByteArray("[a.b]\nc=d\n") << QByteArray("[a]\nb.c=d\n\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
#ifndef Q_OS_WIN
        // On builds other than Windows, the saved file has plain '\n' endings and no byte-order
        // mark, whatever the input used.
        QTest::newRow("crlf and bom come back plain")
            << QByteArray("\xEF\xBB\xBF[s]\r\nk=v\r\n") << QByteArray("[s]\nk=v\n\n");
#endif
    }
    void writing()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, written);
        const auto store = storeOf(file);
        // A relative target name is expected to resolve into the same preferences folder that
        // storeOf wrote to.
        store->SaveSettings(QStringLiteral("out.ini"));
        QCOMPARE(ConfigHome::readFile(home->path("out.ini")), written);

        // What was written reads back to the same file.
        ZorenSettings again(QStringLiteral("out.ini"), true);
        // Loading the saved output and saving it again must give identical bytes, so the saved
        // form is stable.
        again.SaveSettings(QStringLiteral("again.ini"));
        QCOMPARE(ConfigHome::readFile(home->path("again.ini")), written);
    }

    // Keys without a dot go to [common]. Case-only variants share one entry, so "mainwindow.POS"
    // replaces "MainWindow.Pos" while pos stays ahead of state. Integers are written as their
    // text, and an empty name saves to the store's own file, here user.ini in the preferences
    // folder.
    void setNormalisesKeys()
    {
        ZorenSettings store(QStringLiteral("user.ini"), true);
        store.Set(QStringLiteral("Language"), QStringLiteral("lang/default.lng"));
        store.Set(QStringLiteral("MainWindow.Pos"), QStringLiteral("120,80,712,602"));
        store.Set(QStringLiteral("PiecesHor"), 5);
        store.Set(QStringLiteral("MainWindow.State"), 0);
        store.Set(QStringLiteral("MainWindow.Menu.File"), QStringLiteral("x"));
        store.Set(QStringLiteral("mainwindow.POS"), QStringLiteral("1,2,3,4"));
        QCOMPARE(store.Get(QStringLiteral("COMMON.language")).toString(),
                 QStringLiteral("lang/default.lng"));
        store.SaveSettings(QString());
        QCOMPARE(ConfigHome::readFile(home->folder() + "/user.ini"),
                 QByteArray("[common]\nlanguage=lang/default.lng\npieceshor=5\n\n"
                            "[mainwindow]\npos=1,2,3,4\nstate=0\nmenu.file=x\n\n"));
    }

    // Each row pairs a typed value with the text that Get must return, both before and after a
    // save.
    void typedValuesSurviveSaving_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("int") << QVariant(5) << "5";
        QTest::newRow("zero") << QVariant(0) << "0";
        QTest::newRow("negative") << QVariant(-7) << "-7";
        QTest::newRow("int max") << QVariant(INT_MAX) << "2147483647";
        QTest::newRow("int min") << QVariant(INT_MIN) << "-2147483648";
        QTest::newRow("true") << QVariant(true) << "true";
        QTest::newRow("false") << QVariant(false) << "false";
        QTest::newRow("text") << QVariant(QStringLiteral(" a=b ")) << " a=b ";
    }
    void typedValuesSurviveSaving()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        ZorenSettings store(QStringLiteral("typed.ini"), true);
        // The key is given in mixed case here and in lower case to Get, so the lookup ignores case
        // for typed values too.
        store.Set(QStringLiteral("Section.Key"), value);
        // Held as given, answered as text.
        QCOMPARE(store.Get(QStringLiteral("section.key"), QStringLiteral("<default>")),
                 QVariant(text));
        store.SaveSettings(QString());

        // A fresh store on the same relative name reads the file the first store just saved.
        ZorenSettings fresh(QStringLiteral("typed.ini"), true);
        const QVariant got = fresh.Get(QStringLiteral("Section.Key"), QStringLiteral("<default>"));
        QCOMPARE(got, QVariant(text));
        if (value.metaType() == QMetaType::fromType<int>())
            QCOMPARE(got.toInt(), value.toInt());
        // Stored "false" must count as a present value; otherwise the default of true passed below
        // would come back instead.
        if (value.metaType() == QMetaType::fromType<bool>()) {
            QCOMPARE(got.toBool(), value.toBool());
            // The opposite default must not win over a stored false.
            QCOMPARE(fresh.Get(QStringLiteral("Section.Key"), !value.toBool()).toBool(),
                     value.toBool());
        }
    }

    // Blank and empty values behave like missing keys. Get returns the default unchanged, keeping
    // its type (7 stays an int and is not turned into "7"). With no default, Get returns an
    // invalid QVariant.
    void getAnswersDefaultAsPassed()
    {
        ZorenSettings store(QStringLiteral("none.ini"), true);
        store.Set(QStringLiteral("blank"), QStringLiteral(" \t "));
        store.Set(QStringLiteral("empty"), QString());
        for (const char *name : { "missing", "blank", "empty" }) {
            const QString key = QString::fromLatin1(name);
            QCOMPARE(store.Get(key, 7), QVariant(7));
            QCOMPARE(store.Get(key, true), QVariant(true));
            QVERIFY(!store.Get(key).isValid());
        }
    }

    void readOnlyWritesNothing()
    {
        const auto store = storeOf("[s]\nk=v\n", "ro.ini");
        // After SetReadOnly, neither a save to the store's own name nor a save to another name may
        // touch the disk.
        store->SetReadOnly(true);
        QVERIFY(store->ReadOnly);
        store->Set(QStringLiteral("s.k"), QStringLiteral("changed"));
        store->SaveSettings(QString());
        store->SaveSettings(QStringLiteral("other.ini"));
        // The original bytes are still there, without the trailing blank line that a real save
        // would have added.
        QCOMPARE(ConfigHome::readFile(home->path("ro.ini")), QByteArray("[s]\nk=v\n"));
        QVERIFY(!QFileInfo::exists(home->path("other.ini")));
    }

    // LoadSettings on a loaded store merges: the later file overrides matching keys (y 2→3), adds
    // new ones (z) and keeps the rest (x). Section and name match across case, as with "[A]" and
    // "Y" here. StorageName follows the last path loaded, even a missing one.
    void loadingMerges()
    {
        const auto store = storeOf("[a]\nx=1\ny=2\n", "first.ini");
        ConfigHome::writeFile(home->path("second.ini"), "[A]\nY=3\nz=4\n");
        store->LoadSettings(home->path("second.ini"));
        QCOMPARE(store->Get(QStringLiteral("a.x")).toString(), QStringLiteral("1"));
        QCOMPARE(store->Get(QStringLiteral("a.y")).toString(), QStringLiteral("3"));
        QCOMPARE(store->Get(QStringLiteral("a.z")).toString(), QStringLiteral("4"));
        QCOMPARE(store->StorageName, home->path("second.ini"));

        // A file that is not there changes nothing.
        store->LoadSettings(home->path("missing.ini"));
        // Still three entries, x, y and z: a missing file neither clears nor adds anything.
        QCOMPARE(store->Storage.size(), 3);
        QCOMPARE(store->StorageName, home->path("missing.ini"));
    }

    void clearKeepsTheRest()
    {
        const auto store = storeOf("[a]\nx=1\n", "c.ini");
        // Clear empties the entries only; the file name and the preferences flag are unchanged.
        store->Clear();
        QVERIFY(store->Storage.isEmpty());
        QVERIFY(!store->Get(QStringLiteral("a.x")).isValid());
        QCOMPARE(store->StorageName, home->path("c.ini"));
        QVERIFY(store->PrefFolder);
    }

    void fileNames()
    {
        // A blank name is the executable's name plus ".ini" in the preferences folder.
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QDir().mkpath(home->folder());
        ConfigHome::writeFile(home->folder() + "/" + exe + ".ini", "[s]\nk=v\n");
        // A name of only spaces counts as blank, so the store falls back to the executable's name
        // and finds the file written above.
        ZorenSettings store(QStringLiteral("  "), true);
        QCOMPARE(store.StorageName, exe + ".ini");
        QCOMPARE(store.Get(QStringLiteral("s.k")).toString(), QStringLiteral("v"));

        // Saving to another name leaves StorageName; an empty name saves to StorageName.
        store.Set(QStringLiteral("s.k"), QStringLiteral("w"));
        // Saving under another name writes there but leaves StorageName, so the later empty-name
        // save goes back to the original file.
        store.SaveSettings(QStringLiteral("copy.ini"));
        QCOMPARE(store.StorageName, exe + ".ini");
        QCOMPARE(ConfigHome::readFile(home->folder() + "/copy.ini"), QByteArray("[s]\nk=w\n\n"));
        store.SaveSettings(QString());
        QCOMPARE(ConfigHome::readFile(home->folder() + "/" + exe + ".ini"),
                 QByteArray("[s]\nk=w\n\n"));

        // Without the preferences flag names are resolved against the program's folder.
        ZorenSettings beside(QStringLiteral("lang/none.lng"), false);
        // filePath resolves a relative name against the program's folder when the flag is off, but
        // returns an absolute path unchanged.
        QCOMPARE(beside.filePath(beside.StorageName),
                 QDir(QCoreApplication::applicationDirPath()).filePath("lang/none.lng"));
        QCOMPARE(beside.filePath(home->path("x.lng")), home->path("x.lng"));
        // Nothing exists at that path, so the store starts empty.
        QVERIFY(beside.Storage.isEmpty());
    }

    // The preferences folder follows XDG_CONFIG_HOME here, and the first save must create the
    // missing nested folders before writing first.ini there.
    void firstSaveCreatesPreferencesFolder()
    {
        const QString config = home->path("not/yet/there");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        ZorenSettings store(QStringLiteral("first.ini"), true);
        store.Set(QStringLiteral("k"), 1);
        store.SaveSettings(QString());
        QCOMPARE(ConfigHome::readFile(config + "/first.ini"), QByteArray("[common]\nk=1\n\n"));
    }

    // A file saved in a legacy 8-bit encoding reads as Latin-1, each byte the character it stood
    // for; a valid UTF-8 file, even one that happens to hold such bytes in sequences, stays
    // UTF-8. A load and a save keep every character (written as UTF-8).
    void encodings_data()
    {
        // Each row gives file bytes, the lower-case section to look in and the expected value of
        // its "titre" entry.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("value");
        QTest::newRow("latin-1") << QByteArray("[Fen\xEAtre]\nTitre=Caf\xE9 cr\xE8me \xA7 \xBD\n")
                                 << QStringLiteral("fen\u00eatre")
                                 << QStringLiteral("Caf\u00e9 cr\u00e8me \u00a7 \u00bd");
        QTest::newRow("utf-8") << QByteArray("[Fen\xC3\xAAtre]\nTitre=Caf\xC3\xA9 \xE2\x82\xAC\n")
                               << QStringLiteral("fen\u00eatre")
                               << QStringLiteral("Caf\u00e9 \u20ac");
        QTest::newRow("utf-8 with byte-order mark")
            << QByteArray("\xEF\xBB\xBF[s]\ntitre=\xC3\xA9t\xC3\xA9\n") << QStringLiteral("s")
            << QStringLiteral("\u00e9t\u00e9");
        // The valid pair at the start does not decide the encoding: one later lone high byte makes
        // the whole file read as Latin-1, so the pair becomes two separate characters.
        QTest::newRow("latin-1 that looks like utf-8 at first")
            << QByteArray("[s]\ntitre=\xC3\xA9 and then \xE9\n") << QStringLiteral("s")
            << QStringLiteral("\u00c3\u00a9 and then \u00e9");
        // Non-breaking spaces at either end of the value are kept, just as ordinary spaces are.
        QTest::newRow("latin-1 non-breaking spaces around a value")
            << QByteArray("[s]\ntitre=\xA0x\xA0\n") << QStringLiteral("s")
            << QStringLiteral("\u00a0x\u00a0");
    }
    void encodings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, value);
        // The section is given in lower case while the file's header is capitalised, so
        // case-insensitive matching must also cover accented letters.
        const QString key = section + QStringLiteral(".titre");
        const auto store = storeOf(file);
        QCOMPARE(store->Get(key).toString(), value);

        store->SaveSettings(QString());
        const QByteArray saved = ConfigHome::readFile(home->path("in.ini"));
        // Whatever the file was read as, the save must produce valid UTF-8 that reads back to the
        // same value.
        QVERIFY(QByteArrayView(saved).isValidUtf8());
        QVERIFY(!saved.contains("\xEF\xBF\xBD"));
        ZorenSettings again(home->path("in.ini"), true);
        QCOMPARE(again.Get(key).toString(), value);
    }

    void failedSaveKeepsOldFile_data()
    {
        // Each target is a path that cannot be opened as a file: a directory bearing that name, or
        // a name under a regular file.
        QTest::addColumn<QString>("target");
        QTest::newRow("directory in its place") << "dir.ini";
        QTest::newRow("parent is a regular file") << "plain/settings.ini";
    }
    void failedSaveKeepsOldFile()
    {
        QFETCH(QString, target);
        // Both obstacles are created for every row, so each row also checks that the other one is
        // left alone.
        QDir(home->path(QString())).mkpath("dir.ini");
        ConfigHome::writeFile(home->path("plain"), "old");
        ZorenSettings store(home->path(target), true);
        store.Set(QStringLiteral("k"), QStringLiteral("v"));
        store.SaveSettings(QString());
        QVERIFY(QFileInfo(home->path("dir.ini")).isDir());
        QCOMPARE(ConfigHome::readFile(home->path("plain")), QByteArray("old"));
        // Only the two prepared entries may remain, so a failed save must not leave a partial or
        // temporary file behind.
        QCOMPARE(QDir(home->path(QString())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList({ "dir.ini", "plain" }));
    }

#ifdef Q_OS_UNIX
    // A full disk: the new file cannot be written completely.
    void failedWriteKeepsOldFile()
    {
        const QByteArray old("[s]\nk=old\n\n");
        const auto store = storeOf(old, "full.ini");
        // A 64 K-character value makes the output far larger than the 4096-byte file-size limit
        // set below.
        store->Set(QStringLiteral("s.k"), QString(64 * 1024, u'x'));

        rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit small = saved;
        small.rlim_cur = 4096;
        // With SIGXFSZ ignored, going past the limit makes the write fail with an error instead of
        // ending the test process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        store->SaveSettings(QString());
        // The limit and the handler are restored before any check, because a failing QCOMPARE
        // returns from the function at once.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(ConfigHome::readFile(home->path("full.ini")), old);
        // Only the old file may remain in the folder, with its old bytes: no partly written
        // replacement and no leftover temporary file.
        QCOMPARE(QDir(home->path(QString())).entryList(QDir::Files), QStringList { "full.ini" });
    }
#endif

    // minimumEntries is a lower bound on the entry count once badInput has appended its [end]
    // section.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qsizetype>("minimumEntries");

        // A fixed seed makes the garbage the same on every run, so a failure can be repeated.
        QRandomGenerator random(20261211);
        QByteArray garbage(1 << 20, Qt::Uninitialized);
        // The buffer is filled as 32-bit words, so 1 MiB / 4 = 262144 words cover it exactly.
        random.fillRange(reinterpret_cast<quint32 *>(garbage.data()), garbage.size() / 4);
        QTest::newRow("binary garbage") << garbage << qsizetype(1);
        QTest::newRow("nul bytes") << QByteArray(4096, '\0') + "=\0\0\n[\0]\n" << qsizetype(1);
        QTest::newRow("lone carriage returns") << QByteArray(100000, '\r') << qsizetype(1);
        // A name-only line counts as an entry, so the 8 MiB line plus end.ok gives at least 2.
        QTest::newRow("long line without =") << QByteArray(8 << 20, 'k') << qsizetype(2);
        QTest::newRow("long value") << "[big]\nk=" + QByteArray(8 << 20, 'v') << qsizetype(2);

        // About 50 MB in lines of a kilobyte.
        QByteArray large;
        // 51200 lines of "key<n>=" plus 1024 letters and a newline; about 1040 bytes per line
        // covers each line up front.
        const int lines = 50 * 1024;
        large.reserve(lines * 1040);
        large += "[large]\n";
        for (int i = 0; i < lines; ++i) {
            large += "key" + QByteArray::number(i) + '=';
            large += QByteArray(1024, char('a' + i % 26));
            large += '\n';
        }
        QTest::newRow("50 MB") << large << qsizetype(lines + 1);
    }
    void badInput()
    {
        QFETCH(QByteArray, file);
        QFETCH(qsizetype, minimumEntries);
        // Whatever comes before, a sound last section still reads.
        file += "\n[end]\nok=yes\n";
        const auto store = storeOf(file);
        QCOMPARE(store->Get(QStringLiteral("end.ok")).toString(), QStringLiteral("yes"));
        QVERIFY(store->Storage.size() >= minimumEntries);
        // The last key is 51199, and 51199 % 26 = 5, so its value should be 1024 copies of 'f'.
        if (QByteArray(QTest::currentDataTag()) == "50 MB") {
            QCOMPARE(store->Get(QStringLiteral("large.key51199")).toString(),
                     QString(1024, QChar(char16_t(u'a' + 51199 % 26))));
        }
        // What was read can be written and read again.
        if (file.size() < (2 << 20)) {
            store->SaveSettings(QStringLiteral("out.ini"));
            ZorenSettings again(QStringLiteral("out.ini"), true);
            QCOMPARE(again.Get(QStringLiteral("end.ok")).toString(), QStringLiteral("yes"));
        }
    }
};
PICTAVIA_TEST(TestSettings)

#include "tst_settings.moc"
