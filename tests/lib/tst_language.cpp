/*
 * Tests ZorenLanguage, which reads a language file into LangSet and answers Get(defaultText, key)
 * with the entry named by a Section.Name key, or with the default. Each slot writes its file into
 * the shared temporary folder through languageFile and builds a fresh ZorenLanguage over it. The
 * get rows show that names match without regard to case, that blank or empty entries count as
 * missing, and that a Latin-1 file still reads as text. The other slots cover a missing file,
 * reloading, a blank file name, and writing missed keys back when StoreLang is set.
 */
#include "ConfigHome.h"
#include "TestRegistry.h"
#include "ZorenLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestLanguage : public QObject
{
    Q_OBJECT
private:
    // One temporary folder lives as long as the test object, so every slot writes its files into
    // it.
    QTemporaryDir dir;

    // Writes the bytes under the given name in that folder and returns the full path for
    // ZorenLanguage.
    QString languageFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        ConfigHome::writeFile(path, bytes);
        return path;
    }

private slots:
    void get_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The header "[mainwindow]" and the entry "title" are lower case while the keys ask for
        // "MainWindow.Title", so lookups must ignore case. "Blank" holds three spaces and "Empty"
        // holds nothing, and both rows expect the default.
        const QByteArray german("[mainwindow]\ntitle=Fenster\n"
                                "PushButton.PBCreatePuzzle=Puzzle erstellen\n"
                                "[Msg]\nBlank=   \nEmpty=\n");
        QTest::newRow("lower-case header and name") << german << "Main"
                                                    << "MainWindow.Title"
                                                    << "Fenster";
        // Only the first dot splits the section from the name, so "PushButton.PBCreatePuzzle" is a
        // single entry name.
        QTest::newRow("dotted entry name") << german << "Create Puzzle"
                                           << "MainWindow.PushButton.PBCreatePuzzle"
                                           << "Puzzle erstellen";
        QTest::newRow("missing key") << german << "Main"
                                     << "MainWindow.Other"
                                     << "Main";
        QTest::newRow("blank entry") << german << "Default"
                                     << "Msg.Blank"
                                     << "Default";
        QTest::newRow("empty entry") << german << "Default"
                                     << "Msg.Empty"
                                     << "Default";
        QTest::newRow("empty default, missing key") << german << ""
                                                    << "Msg.None"
                                                    << "";
        // A key without a dot is looked up among entries that stand before any section header.
        QTest::newRow("key without section") << QByteArray("Msg=W\xc3\xa4hlen\n") << "Select"
                                             << "Msg" << QString::fromUtf8("W\xc3\xa4hlen");
        // The single byte 0xE4 is not valid UTF-8, and the row expects it read as the Latin-1 "ä".
        QTest::newRow("file saved as Latin-1")
            << QByteArray("[Msg]\nSelectImage=Bild w\xe4hlen\n") << "Select"
            << "Msg.SelectImage" << QString::fromUtf8("Bild w\xc3\xa4hlen");
    }
    void get()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, defaultText);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        ZorenLanguage lang(languageFile("get.lng", file));
        // The entry count is taken before the lookup, to show that Get adds nothing while
        // StoreLang is off.
        const qsizetype entries = lang.LangSet->Storage.size();
        QCOMPARE(lang.Get(defaultText, key), expected);
        // Lookups only read.
        QCOMPARE(lang.LangSet->Storage.size(), entries);
    }

    void missingFileAnswersDefaults()
    {
        // A path that does not exist loads no entries, and Get then returns the default.
        ZorenLanguage lang(dir.filePath("none.lng"));
        QVERIFY(lang.LangSet->Storage.isEmpty());
        QCOMPARE(lang.Get(QStringLiteral("Main"), QStringLiteral("MainWindow.Title")),
                 QStringLiteral("Main"));
    }

    // Load replaces the whole set: A takes the second file's value, and B, present only in the
    // first file, falls back to its default. LangFile and the storage name follow the new path.
    void loadReplaces()
    {
        ZorenLanguage lang(languageFile("first.lng", "[Msg]\nA=erst\nB=nur erst\n"));
        const QString second = languageFile("second.lng", "[msg]\na=zweit\n");
        lang.Load(second);
        QCOMPARE(lang.Get(QStringLiteral("a"), QStringLiteral("Msg.A")), QStringLiteral("zweit"));
        QCOMPARE(lang.Get(QStringLiteral("b"), QStringLiteral("Msg.B")), QStringLiteral("b"));
        QCOMPARE(lang.LangFile, second);
        QCOMPARE(lang.LangSet->StorageName, second);
    }

    void blankNameSelectsDefaultFile()
    {
        // A name of only whitespace selects lang/default.lng, resolved against the program folder
        // rather than the preferences folder, with StoreLang off.
        ZorenLanguage lang(QStringLiteral(" \t"));
        QCOMPARE(lang.LangFile, QStringLiteral("lang/default.lng"));
        QVERIFY(!lang.LangSet->PrefFolder);
        QCOMPARE(lang.LangSet->filePath(lang.LangFile),
                 QDir(QCoreApplication::applicationDirPath()).filePath("lang/default.lng"));
        QVERIFY(!lang.StoreLang);
    }

    // Without StoreLang, a missed lookup leaves the file byte for byte. With it, the missed key is
    // written into its existing section under a lower-case name, with the default as its value. A
    // hit, and a miss whose default is empty, add nothing.
    void storeLangWritesBack()
    {
        const QByteArray original("[msg]\nhave=Da\n");
        const QString path = languageFile("store.lng", original);
        {
            ZorenLanguage lang(path);
            // StoreLang is not set on this object, so this miss must leave the file alone.
            lang.Get(QStringLiteral("Default"), QStringLiteral("Msg.Missing"));
        }
        // The file is read only after the object's scope has closed, so it sees anything written
        // when the object was destroyed.
        QCOMPARE(ConfigHome::readFile(path), original);
        {
            ZorenLanguage lang(path);
            lang.StoreLang = true;
            QCOMPARE(lang.Get(QStringLiteral("Default"), QStringLiteral("Msg.Missing")),
                     QStringLiteral("Default"));
            QCOMPARE(lang.Get(QStringLiteral("x"), QStringLiteral("Msg.Have")),
                     QStringLiteral("Da"));
            // An empty default is not written back, even though the key is missing.
            QCOMPARE(lang.Get(QString(), QStringLiteral("Msg.Nothing")), QString());
        }
        // "missing=Default" joins the existing [msg] section, and the file ends with a blank line.
        QCOMPARE(ConfigHome::readFile(path), QByteArray("[msg]\nhave=Da\nmissing=Default\n\n"));
    }
};
PICTAVIA_TEST(TestLanguage)

#include "tst_language.moc"
