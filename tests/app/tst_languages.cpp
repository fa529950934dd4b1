#include "AboutWindow.h"
#include "MainWindow.h"
#include "PublishWindow.h"
#include "ServicesFixture.h"
#include "TPuzzleCreator.h"
#include "TestRegistry.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

// The language files that come with the program translate every text the windows show and every
// message: a key missing from one of them would leave that text in English.
class TestLanguages : public QObject
{
    Q_OBJECT

    // Every key looked up with a text while the windows open: the language table records the
    // texts it answers when asked to.
    static QStringList windowKeys()
    {
        ServicesFixture services;
        Zoren->Lang->StoreLang = true;
        TPuzzleCreator puzzle;
        {
            MainWindow main;
            main.openWindow();
            AboutWindow about;
            about.openWindow();
            PublishWindow publish(&puzzle);
            publish.openWindow();
        }
        Zoren->Lang->StoreLang = false;
        QStringList keys;
        for (const auto &[key, value] : Zoren->Lang->LangSet->Storage) {
            if (!value.toString().isEmpty())
                keys << key;
        }
        return keys;
    }

    static QStringList messageKeys()
    {
        return { "Msg.SelectImage",
                 "Msg.SelectFolder",
                 "Msg.SelectFolderToStore",
                 "Msg.CreateFailed",
                 "Msg.ReplaceFiles",
                 "Msg.NotAPicture",
                 "Msg.NoFolder",
                 "Msg.NoImageFile",
                 "Msg.NoSuchFolder",
                 "Msg.UnusableSize",
                 "Msg.FolderBusy",
                 "Msg.CannotWrite",
                 "Msg.OtherFilesAppeared",
                 "Msg.UnknownFailure",
                 "Msg.YouShould",
                 "Msg.ErrorConnection",
                 "Msg.MissingFile",
                 "Msg.NoPuzzle",
                 "Msg",
                 "ZorenEdit.Menu.Cut",
                 "ZorenEdit.Menu.Copy",
                 "ZorenEdit.Menu.Paste",
                 "ZorenEdit.Menu.Clear",
                 "ZorenEdit.Menu.Select",
                 "Application.ProgramName",
                 "Application.VendorSite",
                 "Application.VendorSiteUrl" };
    }

private slots:
    // Switching from a translation back to the default language (whose file translates nothing)
    // brings back the layouts' own texts at once, menus and tool tips included; a text the
    // window set itself (the puzzle size) stays.
    void backToTheDefaultLanguage()
    {
        const QString folder = QStringLiteral(PICTAVIA_LANGUAGES);
        ServicesFixture services(ConfigHome::readFile(folder + "/deutsch.lng"));
        MainWindow window;
        window.show();
        window.controls()->STPuzzleSize->setText(QStringLiteral("466x350"));
        QCOMPARE(window.controls()->PBCreatePuzzle->text(), QStringLiteral("Puzzle erstellen"));
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->selectFile(folder + "/default.lng");
            QMetaObject::invokeMethod(dialog, "accept");
        });
        window.findChild<QAction *>("LanguageItem")->trigger();
        QCOMPARE(Zoren->Lang->LangFile, folder + "/default.lng");
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Kalvoro - easy way to create advanced web advertising"));
        QCOMPARE(window.controls()->PBCreatePuzzle->text(), QStringLiteral("Create Puzzle"));
        QCOMPARE(window.controls()->PBPathToImage->toolTip(),
                 QStringLiteral("Select image to puzzle"));
        QCOMPARE(window.controls()->TPEditions->tabText(0), QStringLiteral("Free Edition"));
        QCOMPARE(window.findChild<QAction *>("FileQuit")->text(), QStringLiteral("&Quit"));
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("466x350"));
    }

    void everyTextIsTranslated_data()
    {
        QTest::addColumn<QString>("file");
        const QString folder = QStringLiteral(PICTAVIA_LANGUAGES);
        for (const QString &name :
             { QStringLiteral("deutsch.lng"), QStringLiteral("francais.lng") })
            QTest::newRow(qPrintable(name)) << QDir(folder).filePath(name);
    }
    void everyTextIsTranslated()
    {
        QFETCH(QString, file);
        static const QStringList keys = windowKeys() + messageKeys();
        QVERIFY(keys.size() > 60);
        ZorenSettings language(file, false);
        QStringList missing;
        for (const QString &key : keys) {
            if (!language.Storage.contains(ZorenSettings::normalizedKey(key)))
                missing << key;
        }
        // The size label shows numbers and "x" reads the same everywhere; the About window's
        // title, name and link come from the identity texts.
        for (const char *same : { "mainwindow.statictext.stpuzzlesize", "mainwindow.statictext.stx",
                                  "aboutwindow.title", "aboutwindow.statictext.stprogramname",
                                  "aboutwindow.statictext.ustvendorsite" })
            missing.removeAll(QLatin1String(same));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }
};

PICTAVIA_TEST(TestLanguages)
#include "tst_languages.moc"
