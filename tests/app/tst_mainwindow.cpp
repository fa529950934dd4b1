/*
 * Drives the main window through TestableMainWindow, whose dialogs, messages and questions the
 * test answers and records, with a fresh temporary folder and an 800×600 picture for each test.
 * Settings and language texts come in through ServicesFixture, written as an earlier run would
 * have left them, and some are read back once the window closes. Most tests click, type or drop,
 * wait with settle() until the picture is read and the puzzle made, then check the fields, the
 * size label, the Test and Share buttons and the files written. The helpers here send drags in the
 * order the system does, open the File menu to read its recent pictures, and read numbers from a
 * page's attributes.
 */
#include "BrowserCatcher.h"
#include "DefaultPuzzleFolder.h"
#include "PieceName.h"
#include "ServicesFixture.h"
#include "TPuzzleCreator.h"
#include "TestRegistry.h"
#include "TestableMainWindow.h"

#include <memory>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

void drop(QWidget *window, const QList<QUrl> &urls)
{
    // The mime data lives on the stack and is only borrowed by both events.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    // A drop follows only an accepted enter, as in a real drag, so a drag the window refuses on
    // entering never reaches its drop handler.
    if (!enter.isAccepted())
        return;
    QDropEvent dropped(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &dropped);
}

// Opens the window's File menu as a click would and answers the recent pictures it lists, in
// order, with their items; an empty list when the submenu is off.
QList<QAction *> recentItems(QMainWindow &window)
{
    // The File menu is looked up by name under the window's menu bar, and RecentMenu as its
    // submenu.
    auto *file = window.menuWidget()->findChild<QMenu *>("FileMenu");
    auto *recent = file->findChild<QMenu *>("RecentMenu");
    // Popping the menu up runs what happens when a user opens it, so the list read is the one a
    // user would see; hiding it at once leaves nothing open.
    file->popup(QPoint(0, 0));
    file->hide();
    // A disabled submenu counts as empty, whatever items it still holds.
    return recent->menuAction()->isEnabled() ? recent->actions() : QList<QAction *>();
}

QStringList shownPaths(const QList<QAction *> &items)
{
    QStringList paths;
    for (int i = 0; i < items.size(); ++i) {
        const QString prefix = QStringLiteral("&%1 ").arg(i + 1);
        QString text = items[i]->text();
        // Items read "&1 path", "&2 path" and so on, with each "&" of the path doubled so it
        // shows; the prefix is cut and "&&" turned back, so "&5 /tmp/x/a && b 5.png" gives
        // "/tmp/x/a & b 5.png". A text without its prefix is kept whole, so a comparison shows it
        // as it is.
        paths << (text.startsWith(prefix) ? text.mid(prefix.size()).replace("&&", "&") : text);
    }
    return paths;
}

QStringList filesIn(const QString &folder)
{
    // Files only, sorted by name, so lists taken at two moments compare in the same order.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A number the page carries in an attribute of its table.
int pageNumber(const QByteArray &page, const char *attribute)
{
    // The attribute's opening, such as data-piece-width=", of which only the first occurrence is
    // read.
    const QByteArray start = QByteArray(attribute) + "=\"";
    const qsizetype at = page.indexOf(start);
    // An absent attribute gives -1, which no expected size equals.
    if (at < 0)
        return -1;
    const qsizetype from = at + start.size();
    // Reads up to the closing quote: data-puzzle-width="466" gives 466, and text that is no number
    // gives 0.
    return page.mid(from, page.indexOf('"', from) - from).toInt();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The test's picture, written anew in each test's temporary folder.
    QString picture;

    bool buttonsEnabled(TestableMainWindow &window)
    {
        const bool test = window.controls()->PBTestPuzzle->isEnabled();
        const bool share = window.controls()->PBPublishOnWeb->isEnabled();
        // Test and Share go on and off together; the answer is true only when both are on, and a
        // warning shows when they differ.
        if (test != share)
            qWarning("Test and Share disagree");
        return test && share;
    }
    // Settings of an earlier run that chose the picture and the output folder.
    QByteArray pictureAndFolder()
    {
        // Written as the window's settings are, one key per line in lower case; outputFolder also
        // makes the folder it names.
        return "lastimage=" + picture.toUtf8() + "\nstorefolder=" + outputFolder().toUtf8() + "\n";
    }
    QString outputFolder()
    {
        // Ends in "/", as the window keeps a chosen folder, and is made on every call, so a test
        // may write into it before the window runs.
        const QString folder = dir->filePath("out/");
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    void init()
    {
        // A new folder for each test, so nothing one test writes reaches the next.
        dir = std::make_unique<QTemporaryDir>();
        picture = dir->filePath("picture.png");
        // 800×600 gives the 466x350 puzzle size that many tests expect: scaled to 350 high, 800 ×
        // 350 / 600 = 466.7, shown as 466.
        writePicture(picture, QSize(800, 600));
    }
    // Removes the folder with everything the test wrote into it.
    void cleanup() { dir.reset(); }

    void firstStart()
    {
        // No language text and no settings: the defaults of a first start.
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        Ui::MainWindow *ui = window.controls();
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Kalvoro - easy way to create advanced web advertising"));
        QCOMPARE(window.contentSize(), QSize(712, 602));
        QCOMPARE(ui->EFPathToImage->text(), QString());
        QCOMPARE(ui->EFFolderToStore->text(), QString());
        QCOMPARE(ui->PMPiecesHor->currentText(), QStringLiteral("6"));
        QCOMPARE(ui->PMPiecesVer->currentText(), QStringLiteral("6"));
        QVERIFY(ui->CBShowGrid->isChecked());
        QVERIFY(!buttonsEnabled(window));
        QCOMPARE(window.Puzzle->PiecesHor, 6);
        QCOMPARE(window.Puzzle->PiecesVer, 6);
        QCOMPARE(ui->STPuzzleSize->text(), QStringLiteral("0x0"));
        QVERIFY(window.CloseAppOnExit);
        // The piece row as the window lays it out when it opens, in window coordinates.
        auto left = [&](QWidget *w) {
            // The x of a control from the central widget's left edge, the same whatever frame the
            // window has.
            return w->mapTo(&window, QPoint(0, 0)).x() - window.centralWidget()->x();
        };
        QCOMPARE(left(ui->PMPiecesHor), 380);
        QCOMPARE(left(ui->STX), 435);
        QCOMPARE(left(ui->PMPiecesVer), 453);
        QCOMPARE(ui->PMPiecesHor->width(), 55);

        // At its narrowest the share button still clears the piece row.
        window.setContentSize(QSize(100, 100));
        // The 100×100 asked for is held at the window's smallest; the resize settles later, hence
        // the retrying compare.
        QTRY_COMPARE(window.contentSize().height(), 480);
        QVERIFY(ui->PBPublishOnWeb->x() > ui->PMPiecesVer->geometry().right());
    }

    void storedPieceIndexes_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        // The settings keep an index into the list of piece counts, one less than the number
        // shown: 0 shows 1 and 19 shows 20. An edited index out of range is held at the nearer
        // end, and text that is no number reads as index 0.
        QTest::newRow("0 selects 1") << QByteArray("0") << "1";
        QTest::newRow("19 selects 20") << QByteArray("19") << "20";
        QTest::newRow("40 (edited) selects 20") << QByteArray("40") << "20";
        QTest::newRow("-3 (edited) selects 1") << QByteArray("-3") << "1";
        QTest::newRow("not a number selects 1") << QByteArray("many") << "1";
    }
    void storedPieceIndexes()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        // An empty first argument loads no language text; the second is the settings file.
        ServicesFixture services("", "pieceshor=" + stored + "\n");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        QCOMPARE(window.controls()->PMPiecesHor->currentText(), shown);
        // The puzzle takes the number shown, not the stored index.
        QCOMPARE(window.Puzzle->PiecesHor, shown.toInt());
    }

    void inputsComeBackAndAreStoredAsIndexes()
    {
        // Indexes 2 and 11 show 3 and 12 pieces; the grid starts off.
        const QByteArray earlier
            = pictureAndFolder() + "pieceshor=2\npiecesver=11\nshowgrid=false\n";
        ServicesFixture services("", earlier);
        {
            TestableMainWindow window;
            window.show();
            QVERIFY(window.settle());
            Ui::MainWindow *ui = window.controls();
            QCOMPARE(ui->EFPathToImage->text(), picture);
            QCOMPARE(ui->EFFolderToStore->text(), outputFolder());
            QCOMPARE(ui->PMPiecesHor->currentText(), QStringLiteral("3"));
            QCOMPARE(ui->PMPiecesVer->currentText(), QStringLiteral("12"));
            QVERIFY(!ui->CBShowGrid->isChecked());
            QCOMPARE(ui->STPuzzleSize->text(), QStringLiteral("466x350"));
            // Index 5 is stored as "5", while the untouched pieces down keep their stored 11.
            ui->PMPiecesHor->setCurrentIndex(5);
            ui->CBShowGrid->setChecked(true);
            // Closing the window writes the settings read back below.
            window.close();
        }
        QCOMPARE(services.setting("PiecesHor"), QStringLiteral("5"));
        QCOMPARE(services.setting("PiecesVer"), QStringLiteral("11"));
        QCOMPARE(services.setting("ShowGrid"), QStringLiteral("true"));
        QCOMPARE(services.setting("LastImage"), picture);
        QCOMPARE(services.setting("StoreFolder"), outputFolder());
    }

    void rememberedImageThatIsGone()
    {
        // A remembered picture that is gone leaves no preview and a 0x0 size.
        ServicesFixture services("", "lastimage=" + dir->filePath("gone.jpg").toUtf8() + "\n");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        QVERIFY(window.PreviewImage.isNull());
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("0x0"));
    }

    void imageAndFolderDialogs()
    {
        // The settings give each dialog its start folder.
        ServicesFixture services("", "imagefolder=/pictures\nstorefolder=/puzzles/\n");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.imageAnswer = picture;
        window.controls()->PBPathToImage->click();
        QVERIFY(window.settle());
        // Each dialog adds three entries: its title, its start folder, then its filter or confirm
        // caption.
        QCOMPARE(window.dialogs.mid(0, 2),
                 (QStringList { "Select a image to Puzzle", "/pictures" }));
        // The filter names every picture type the window offers.
        for (const char *pattern : { "*.bmp", "*.jpg", "*.gif", "*.png", "*.jpeg", "*.webp",
                                     "*.tiff", "*.heic", "*.heif" })
            QVERIFY2(window.dialogs[2].contains(QLatin1String(pattern)), pattern);
        QCOMPARE(window.controls()->EFPathToImage->text(), picture);
        // The image dialog's next start becomes the chosen picture's folder.
        QCOMPARE(services.setting("ImageFolder"), dir->path());
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("466x350"));

        window.dialogs.clear();
        window.folderAnswer = dir->path();
        window.controls()->PBPathToStore->click();
        QCOMPARE(window.dialogs,
                 (QStringList { "Select Folder to Store Puzzle's files", "/puzzles/",
                                "Select Folder" }));
        // A chosen folder gets a trailing "/", in the field and in the settings.
        QCOMPARE(window.controls()->EFFolderToStore->text(), dir->path() + "/");
        QCOMPARE(services.setting("StoreFolder"), dir->path() + "/");

        // Cancelled dialogs change nothing.
        window.imageAnswer.clear();
        // Empty answers are what cancelled dialogs give.
        window.folderAnswer.clear();
        window.controls()->PBPathToImage->click();
        QVERIFY(window.settle());
        window.controls()->PBPathToStore->click();
        QCOMPARE(window.controls()->EFPathToImage->text(), picture);
        QCOMPARE(window.controls()->EFFolderToStore->text(), dir->path() + "/");
    }

    void createWritesThePuzzleTheWindowShows()
    {
        ServicesFixture services("", pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        BrowserCatcher browser;
        // Create writes into the remembered output folder.
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        QVERIFY(window.messages.isEmpty());
        QVERIFY(buttonsEnabled(window));
        QVERIFY(window.controls()->TPEditions->isEnabled());
        const QStringList files = filesIn(outputFolder());
        // 6×6 pieces make 36 piece files; with puzzle.htm and preview.jpg, 38.
        QCOMPARE(files.size(), 38);
        QVERIFY(files.contains("puzzle.htm"));
        QVERIFY(files.contains("preview.jpg"));
        // A piece file is named by the first six characters of PuzzleFiles.
        const QString piece = outputFolder() + window.Puzzle->PuzzleFiles.left(6) + ".jpg";
        // 466 / 6 = 77.7 and 350 / 6 = 58.3 give 77x58 pieces.
        QCOMPARE(QImage(piece).size(), QSize(77, 58));
        // PuzzleFileName is the page as a file URL, which Test then opens in the browser catcher.
        QCOMPARE(window.PuzzleFileName,
                 QUrl::fromLocalFile(outputFolder() + "puzzle.htm").toString());

        window.controls()->PBTestPuzzle->click();
        QCOMPARE(browser.opened, QList<QUrl> { QUrl(window.PuzzleFileName) });

        window.controls()->PBPublishOnWeb->click();
        // Share is seen only through the count of publish windows shown.
        QCOMPARE(window.publishShown, 1);
    }

    void createWithNoImageDoesNothing()
    {
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        // Spaces alone count as no path: nothing is said and the buttons stay off.
        window.controls()->EFPathToImage->setText("   ");
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        QVERIFY(window.messages.isEmpty());
        QVERIFY(!buttonsEnabled(window));
    }

    // A failure over an earlier success must not leave the earlier puzzle's buttons on.
    void failedCreateSaysWhyAndKeepsButtonsOff()
    {
        // A German CreateFailed text, so the message is seen to come from the language table.
        ServicesFixture services("[Msg]\nCreateFailed=Kein Puzzle.\n", pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        // A first, successful run turns the buttons on.
        QVERIFY(buttonsEnabled(window));
        const QStringList earlier = filesIn(outputFolder());

        // Neither folder exists, so the run fails.
        window.controls()->EFFolderToStore->setText(dir->filePath("missing/deeper/"));
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        QCOMPARE(window.messages.size(), 1);
        QVERIFY2(window.messages[0].startsWith("Kein Puzzle."), qPrintable(window.messages[0]));
        // The message holds more than the translated heading: the reason follows it.
        QVERIFY(window.messages[0].size() > QString("Kein Puzzle.").size()); // the reason
        QVERIFY(!buttonsEnabled(window));
        QVERIFY(window.PuzzleFileName.isEmpty());
        QVERIFY(window.controls()->TPEditions->isEnabled());
        // A failed run leaves the earlier puzzle's files as they were.
        QCOMPARE(filesIn(outputFolder()), earlier);

        // A file that is not a picture fails the same way.
        const QString text = dir->filePath("notes.jpg");
        // A .jpg name holding text fails in the same way as a missing folder.
        ConfigHome::writeFile(text, "not a picture");
        window.controls()->EFPathToImage->setText(text);
        window.controls()->EFFolderToStore->setText(outputFolder());
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        QCOMPARE(window.messages.size(), 2);
        QVERIFY(!buttonsEnabled(window));
    }

    void buttonsFollowEveryChange_data()
    {
        QTest::addColumn<std::function<void(TestableMainWindow &)>>("change");
        QTest::addColumn<bool>("enabledAfter");
        // Changes that alter the puzzle (picture, folder, piece counts, window size) turn the
        // buttons off; a cancelled dialog, a drop of the same picture and the grid keep them on.
        QTest::newRow("image chosen") << std::function([this](TestableMainWindow &w) {
            w.imageAnswer = picture;
            w.controls()->PBPathToImage->click();
            // settle waits until the chosen picture is read.
            w.settle();
        }) << false;
        QTest::newRow("folder chosen") << std::function([this](TestableMainWindow &w) {
            w.folderAnswer = outputFolder();
            w.controls()->PBPathToStore->click();
        }) << false;
        QTest::newRow("pieces across") << std::function([](TestableMainWindow &w) {
            w.controls()->PMPiecesHor->setCurrentIndex(2);
        }) << false;
        QTest::newRow("pieces down") << std::function([](TestableMainWindow &w) {
            w.controls()->PMPiecesVer->setCurrentIndex(2);
        }) << false;
        QTest::newRow("window resized")
            << std::function([](TestableMainWindow &w) { w.setContentSize(QSize(800, 640)); })
            << false;
        QTest::newRow("cancelled dialog")
            << std::function([](TestableMainWindow &w) { w.controls()->PBPathToImage->click(); })
            << true;
        QTest::newRow("image dropped") << std::function([this](TestableMainWindow &w) {
            drop(&w, { QUrl::fromLocalFile(picture) });
            w.settle();
        }) << true;
        QTest::newRow("grid toggled")
            << std::function([](TestableMainWindow &w) { w.controls()->CBShowGrid->click(); })
            << true;
    }
    void buttonsFollowEveryChange()
    {
        QFETCH(std::function<void(TestableMainWindow &)>, change);
        // Each row starts from a finished puzzle with both buttons on, so the row's change alone
        // decides.
        ServicesFixture services("", pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        QVERIFY(buttonsEnabled(window));
        change(window);
        QTEST(buttonsEnabled(window), "enabledAfter");
    }

    // Events run while a puzzle is made (the window stays responsive); what they change is for the
    // next run. The page must agree with its pieces, and be the picture's that was chosen.
    void inputsChangedDuringCreate_data()
    {
        QTest::addColumn<std::function<void(TestableMainWindow &)>>("change");
        QTest::addColumn<bool>("enabledAfter");
        // A resize during the run leaves the buttons off afterwards; a dropped picture leaves them
        // on.
        QTest::newRow("window resized")
            << std::function([](TestableMainWindow &w) { w.setContentSize(QSize(800, 640)); })
            << false;
        QTest::newRow("picture dropped") << std::function([this](TestableMainWindow &w) {
            const QString other = dir->filePath("other.png");
            writePicture(other, QSize(1000, 200));
            drop(&w, { QUrl::fromLocalFile(other) });
        }) << true;
    }
    void inputsChangedDuringCreate()
    {
        QFETCH(std::function<void(TestableMainWindow &)>, change);
        // A larger picture than usual, cut into 20 by 20, gives the run more to do while events
        // are processed.
        writePicture(picture, QSize(2400, 1800));
        // Index 19 is 20 pieces each way.
        ServicesFixture services("", pictureAndFolder() + "pieceshor=19\npiecesver=19\n");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        // The puzzle's size follows this content size and is read before the run starts.
        window.setContentSize(QSize(1400, 1000));
        const int width = window.Puzzle->PuzzleWidth;
        const int height = window.Puzzle->PuzzleHeight;
        bool changed = false;
        // Queued now, the change runs only when the window processes events, which happens during
        // the run that Create starts; `changed` proves it did.
        QTimer::singleShot(0, &window, [&] {
            change(window);
            changed = true;
        });
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        QVERIFY2(changed, "the run let no events through");
        QVERIFY(window.messages.isEmpty());

        const QByteArray page = ConfigHome::readFile(outputFolder() + "puzzle.htm");
        QCOMPARE(pageNumber(page, "data-puzzle-width"), width);
        QCOMPARE(pageNumber(page, "data-puzzle-height"), height);
        const int pieceWidth = pageNumber(page, "data-piece-width");
        // With 20 pieces across, a piece is a twentieth of the puzzle's width.
        QCOMPARE(pieceWidth, width / 20);
        const QString first = window.Puzzle->PuzzleFiles.left(6);
        // The first piece's name comes from the picture's path and the position "0-0", so it shows
        // the pieces were cut from the first picture, not from the dropped one.
        QCOMPARE(first, pieceName(picture + "0-0", 6));
        QCOMPARE(QImage(outputFolder() + first + ".jpg").width(), pieceWidth);
        QTEST(buttonsEnabled(window), "enabledAfter");
    }

    // Every message comes in the user's language and names what it is about; a missing folder
    // is made where its parent exists, and none chosen takes the picture's own folder.
    void folderProblemsAreSaidInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("folder"); // under the test's folder; "" for none
        QTest::addColumn<QString>("message"); // with FOLDER for the folder's path
        // With no folder chosen and with a missing folder whose parent exists, the puzzle is made
        // silently; a missing parent gives CreateFailed, a blank line, and NoSuchFolder with the
        // path in place of %2.
        QTest::newRow("none chosen") << ""
                                     << "";
        QTest::newRow("missing, parent there") << "new/"
                                               << "";
        QTest::newRow("missing parent") << "absent/deeper/"
                                        << "Kein Puzzle.\n\nKein Ordner FOLDER";
    }
    void folderProblemsAreSaidInTheUsersLanguage()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        ServicesFixture services("[Msg]\nCreateFailed=Kein Puzzle.\nNoFolder=Ordner wählen!\n"
                                 "NoSuchFolder=Kein Ordner %2\n",
                                 pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        // An empty path stands for no folder chosen.
        const QString path = folder.isEmpty() ? QString() : dir->filePath(folder);
        window.controls()->EFFolderToStore->setText(path);
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        // FOLDER becomes the row's full path.
        message.replace("FOLDER", path);
        QCOMPARE(window.messages, message.isEmpty() ? QStringList() : QStringList { message });
        QCOMPARE(buttonsEnabled(window), message.isEmpty());
        // Without a folder the puzzle goes under the fixture's Pictures folder, into
        // Pictavia/picture/, named after picture.png.
        const QString made = folder.isEmpty() ? services.pictures() + "/Pictavia/picture/" : path;
        if (message.isEmpty())
            QVERIFY(QFile::exists(made + "puzzle.htm"));
        // A failed run makes no folder, not even the parent it lacked.
        QVERIFY(!QFileInfo::exists(dir->filePath("absent")));
    }

    // With no folder chosen each picture gets its own under the Pictures folder, numbered where
    // the name holds something else; the window says where the puzzle is and opens it on yes.
    void defaultFolderPerPicture_data()
    {
        using Earlier = std::function<void(const QString &root)>;
        // .pictavia-picture holds the path of the picture whose puzzle a folder holds; an empty
        // folder, or this picture's own earlier puzzle, is used again.
        QTest::addColumn<Earlier>("earlier"); // what the Pictavia folder holds before
        QTest::addColumn<bool>("twice"); // Create pressed a second time
        QTest::addColumn<bool>("open"); // the answer to the offer to open the folder
        QTest::addColumn<QString>("expected");
        // Writes a file, making its folder first.
        const auto file = [](const QString &path, const QByteArray &text) {
            QDir().mkpath(QFileInfo(path).path());
            ConfigHome::writeFile(path, text);
        };
        QTest::newRow("first run") << Earlier([](const QString &) {}) << false << true << "picture";
        QTest::newRow("empty folder")
            << Earlier([](const QString &root) { QDir().mkpath(root + "/picture"); }) << false
            << false << "picture";
        QTest::newRow("this picture's earlier puzzle")
            << Earlier([](const QString &) {}) << true << false << "picture";
        // The user's files or another picture's puzzle in "picture" move the puzzle to "picture
        // 2", and when that holds files too, to "picture 3".
        QTest::newRow("the user's files")
            << Earlier([file](const QString &root) { file(root + "/picture/notes.txt", "mine"); })
            << false << true << "picture 2";
        QTest::newRow("another picture's puzzle") << Earlier([file](const QString &root) {
            file(root + "/picture/.pictavia-picture", "/elsewhere/picture.png\n");
            file(root + "/picture/puzzle.htm", "<html></html>");
        }) << false << true << "picture 2";
        QTest::newRow("numbered one taken too") << Earlier([file](const QString &root) {
            file(root + "/picture/notes.txt", "mine");
            file(root + "/picture 2/notes.txt", "mine too");
        }) << false << true << "picture 3";
    }
    void defaultFolderPerPicture()
    {
        QFETCH(std::function<void(const QString &)>, earlier);
        QFETCH(bool, twice);
        QFETCH(bool, open);
        QFETCH(QString, expected);
        ServicesFixture services("", "lastimage=" + picture.toUtf8() + "\n");
        const QString root = services.pictures() + "/Pictavia";
        earlier(root);
        // The entries before the run, to show afterwards that only the expected folder was added.
        const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        BrowserCatcher browser;
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.answerYes = open;
        const QString folder = root + "/" + expected;
        // The empty field shows where the puzzle will go, before and after.
        QLineEdit *field = window.controls()->EFFolderToStore;
        // The empty field shows the default folder in the system's separators, with a trailing
        // one.
        QCOMPARE(field->placeholderText(), QDir::toNativeSeparators(folder + "/"));
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        if (twice) {
            window.controls()->PBCreatePuzzle->click();
            QVERIFY(window.settle());
        }
        QCOMPARE(field->placeholderText(), QDir::toNativeSeparators(folder + "/"));
        QVERIFY(window.messages.isEmpty());
        // One question per Create, each naming the folder the puzzle went to.
        QCOMPARE(window.questions.size(), twice ? 2 : 1);
        QCOMPARE(window.questions.last(),
                 "The puzzle is in " + QDir::toNativeSeparators(folder) + ".\n\nOpen this folder?");
        QCOMPARE(browser.opened,
                 open ? QList<QUrl> { QUrl::fromLocalFile(folder) } : QList<QUrl>());
        QVERIFY(QFile::exists(folder + "/puzzle.htm"));
        QVERIFY(buttonsEnabled(window));
        // The default folder is never written into the field.
        QCOMPARE(window.controls()->EFFolderToStore->text(), QString());
        // Nothing else appeared, and the earlier folders hold what they held.
        QStringList now = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        now.removeAll(expected);
        // The negative lookahead keeps every earlier entry but the expected one, so after removing
        // it from both lists they must be equal: nothing else appeared or went.
        QCOMPARE(now, QStringList(before).filter(QRegularExpression("^(?!" + expected + "$)")));
        // When the puzzle went elsewhere, another picture's marker in "picture" is absent or
        // unchanged.
        if (expected != "picture")
            QVERIFY(!QFile::exists(root + "/picture/.pictavia-picture")
                    || ConfigHome::readFile(root + "/picture/.pictavia-picture")
                        == "/elsewhere/picture.png\n");
    }

    // The picture's name without its type names the folder; a name that would not make one of
    // its own gives "Puzzle".
    void defaultFolderNames_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("folder");
        // The name is cut at its last dot and trimmed; a name left empty or made only of dots
        // gives "Puzzle".
        QTest::newRow("plain") << "beach.jpg"
                               << "beach";
        QTest::newRow("dots in the name") << "holiday.2024.png"
                                          << "holiday.2024";
        QTest::newRow("spaces around") << " sea .png"
                                       << "sea";
        QTest::newRow("type only") << ".png"
                                   << "Puzzle";
        QTest::newRow("dot") << "..png"
                             << "Puzzle";
        QTest::newRow("dot dot") << "...png"
                                 << "Puzzle";
    }
    void defaultFolderNames()
    {
        QFETCH(QString, picture);
        QFETCH(QString, folder);
        const QString root = dir->filePath("Pictavia");
        // The answer is always the root, the name and a trailing "/".
        QCOMPARE(DefaultPuzzleFolder(root).folderFor(dir->filePath(picture)),
                 root + "/" + folder + "/");
    }

    // The user's own files in the output folder go only with the user's yes.
    void theUsersFilesAreReplacedOnlyWithYes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void theUsersFilesAreReplacedOnlyWithYes()
    {
        QFETCH(bool, yes);
        // "\\n" puts a backslash and n into the language text, which the question shows as a line
        // break; %1 takes the clashing file names, one per line by name.
        ServicesFixture services("[Msg]\nReplaceFiles=Ersetzen?\\n%1\n", pictureAndFolder());
        // A 640 wide preview of the user's own, to see afterwards whether it was replaced.
        writePicture(outputFolder() + "preview.jpg", QSize(640, 480), "JPEG");
        ConfigHome::writeFile(outputFolder() + "puzzle.htm", "<p>my page</p>");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.answerYes = yes;
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        // Both clashing files are named, and only they.
        QCOMPARE(window.questions, QStringList { "Ersetzen?\npreview.jpg\npuzzle.htm" });
        QVERIFY(window.messages.isEmpty());
        QCOMPARE(buttonsEnabled(window), yes);
        QVERIFY(window.controls()->TPEditions->isEnabled());
        // On no, only the user's two files remain; on yes, the full 38.
        QCOMPARE(filesIn(outputFolder()).size(), yes ? 38 : 2);
        QCOMPARE(ConfigHome::readFile(outputFolder() + "puzzle.htm") == "<p>my page</p>", !yes);
        // The new preview is 100 wide, the user's 640.
        QCOMPARE(QImage(outputFolder() + "preview.jpg").width(), yes ? 100 : 640);
    }

    // A path typed or pasted into the field sizes the puzzle by its own picture, not by the one
    // previewed before: when editing ends, and at the latest when Create is pressed.
    void typedPathIsPreviewed_data()
    {
        QTest::addColumn<bool>("editingEnds");
        QTest::newRow("editing ends") << true;
        QTest::newRow("create pressed at once") << false;
    }
    void typedPathIsPreviewed()
    {
        QFETCH(bool, editingEnds);
        const QString portrait = dir->filePath("portrait.png");
        // 300×400 gives 262x350: 300 × 350 / 400 = 262.5, shown as 262.
        writePicture(portrait, QSize(300, 400));
        ServicesFixture services("",
                                 "lastimage=" + portrait.toUtf8()
                                     + "\nstorefolder=" + outputFolder().toUtf8() + "\n");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("262x350"));
        window.controls()->EFPathToImage->setText(picture);
        if (editingEnds) {
            // Emitting editingFinished stands for leaving the field.
            emit window.controls()->EFPathToImage->editingFinished();
            QVERIFY(window.settle());
            QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("466x350"));
        }
        // In the row without it, Create itself must read the typed path first.
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        QVERIFY(window.messages.isEmpty());
        const QByteArray page = ConfigHome::readFile(outputFolder() + "puzzle.htm");
        QCOMPARE(pageNumber(page, "data-puzzle-width"), 466);
        QCOMPARE(pageNumber(page, "data-puzzle-height"), 350);
    }

    // A typed path that could not be read when editing ended is read again at Create: the user
    // may have put the picture there since, and the puzzle must take its shape, not a default.
    void typedPathReadAgainAfterItFailed()
    {
        ServicesFixture services("", "storefolder=" + outputFolder().toUtf8() + "\n");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        const QString later = dir->filePath("later.png");
        // The path does not exist yet, so reading it says so once.
        window.controls()->EFPathToImage->setText(later);
        emit window.controls()->EFPathToImage->editingFinished();
        QVERIFY(window.settle());
        QCOMPARE(window.messages.size(), 1);
        // Written only after the failed read; Create must read it anew.
        writePicture(later, QSize(300, 400));
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        // Still one message: the second read succeeds.
        QCOMPARE(window.messages.size(), 1);
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("262x350"));
        const QByteArray page = ConfigHome::readFile(outputFolder() + "puzzle.htm");
        QCOMPARE(pageNumber(page, "data-puzzle-width"), 262);
        QCOMPARE(pageNumber(page, "data-puzzle-height"), 350);
    }

    // A file that is not a picture is said at once, whichever way it comes, and leaves no size.
    void notAPictureIsSaidAtOnce_data()
    {
        QTest::addColumn<std::function<void(TestableMainWindow &, const QString &)>>("choose");
        // Dropped, chosen in the dialog, typed or named on the command line: each way reports the
        // same.
        QTest::newRow("dropped") << std::function([](TestableMainWindow &w, const QString &path) {
            drop(&w, { QUrl::fromLocalFile(path) });
        });
        QTest::newRow("chosen") << std::function([](TestableMainWindow &w, const QString &path) {
            w.imageAnswer = path;
            w.controls()->PBPathToImage->click();
        });
        QTest::newRow("typed") << std::function([](TestableMainWindow &w, const QString &path) {
            w.controls()->EFPathToImage->setText(path);
            emit w.controls()->EFPathToImage->editingFinished();
        });
        QTest::newRow("named on the command line") << std::function(
            [](TestableMainWindow &w, const QString &path) { w.openPicture(path); });
    }
    void notAPictureIsSaidAtOnce()
    {
        QFETCH(std::function<void(TestableMainWindow &, const QString &)>, choose);
        // %1 takes the file's path.
        ServicesFixture services("[Msg]\nNotAPicture=Kein Bild: %1\n", pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        // A good picture is shown first, so its clearing can be seen.
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("466x350"));
        const QString text = dir->filePath("notes.jpg");
        ConfigHome::writeFile(text, "not a picture");
        choose(window, text);
        QVERIFY(window.settle());
        QCOMPARE(window.messages, QStringList { "Kein Bild: " + text });
        // The earlier picture is not kept: the size is back to 0x0 and the canvas is empty.
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("0x0"));
        QVERIFY(window.controls()->CanvasImage->picture().isNull());
    }

    // The last pictures opened, however they came, most recent first; files that are gone are
    // left out; choosing one loads it as "Image" does.
    void recentPicturesInTheFileMenu()
    {
        const QByteArray gone = QUrl::fromLocalFile(dir->filePath("gone.png")).toEncoded();
        // The recent list is kept in the MainWindow section as file URLs; this one names a file
        // that does not exist.
        ServicesFixture services("", "[MainWindow]\nRecentPictures=" + gone + "\n");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        // Its only entry is gone, so the submenu is off and counts as empty.
        QVERIFY(recentItems(window).isEmpty());

        QStringList opened;
        for (int i = 1; i <= 9; ++i) {
            // The fifth name holds "&" and spaces to try the menu's escaping; 400 + i makes each
            // picture's width differ, p2.png being 402×300.
            const QString path = dir->filePath(i == 5 ? "a & b 5.png" : QString("p%1.png").arg(i));
            writePicture(path, QSize(400 + i, 300));
            // opened is kept most recent first.
            opened.prepend(path);
            // Each picture comes a different way in turn: dialog, drop, typed path.
            if (i % 3 == 0) {
                window.imageAnswer = path;
                window.controls()->PBPathToImage->click();
                QVERIFY(window.settle());
            } else if (i % 3 == 1) {
                drop(&window, { QUrl::fromLocalFile(path) });
                QVERIFY(window.settle());
            } else {
                window.controls()->EFPathToImage->setText(path);
                emit window.controls()->EFPathToImage->editingFinished();
                QVERIFY(window.settle());
            }
        }
        // Nine opened and eight listed: the oldest, p1.png, fell off.
        QCOMPARE(shownPaths(recentItems(window)), opened.mid(0, 8));

        // Opened again, a picture moves to the front; a file that is gone drops out.
        window.controls()->EFPathToImage->setText(opened[4]);
        emit window.controls()->EFPathToImage->editingFinished();
        QVERIFY(window.settle());
        // opened[4] was "a & b 5.png"; opened again, it moves to the front, ahead of p9.png.
        opened.move(4, 0);
        // p9.png, now second, is deleted; the menu leaves it out and shows seven of the eight it
        // keeps.
        QFile::remove(opened[1]);
        opened.removeAt(1);
        QCOMPARE(shownPaths(recentItems(window)), opened.mid(0, 7));

        const QList<QAction *> items = recentItems(window);
        // The last item shown is p2.png.
        items.last()->trigger();
        QVERIFY(window.settle());
        QCOMPARE(window.controls()->EFPathToImage->text(), dir->filePath("p2.png"));
        // 402 × 350 / 300 = 469.
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("469x350")); // 402x300
        QVERIFY(window.messages.isEmpty());
        // p2.png, at index 6, moves to the front as opened again.
        opened.move(6, 0);
        QCOMPARE(shownPaths(recentItems(window)), opened.mid(0, 7));
        // Kept in the settings as file URLs.
        QVERIFY(services.setting("MainWindow.RecentPictures").startsWith("file:///"));
    }

    // Enter presses Create from the fields, or the button that has the focus; the access keys
    // press their buttons.
    // Destroyed while a path typed into the field is not yet read: the field loses its focus as
    // the window goes, and says its editing finished to a window no longer there to read it.
    void destroyedWhileAPathIsTyped()
    {
        ServicesFixture services("", pictureAndFolder());
        // Held on the heap so it can be destroyed mid-test while the field has the focus.
        auto window = std::make_unique<TestableMainWindow>();
        window->show();
        QVERIFY(window->settle());
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QLineEdit *field = window->controls()->EFPathToImage;
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // One typed key leaves the field edited and not yet read.
        QTest::keyClicks(field, "x");
        // The window goes while the field still has the focus; reaching the next line, with no
        // widget left holding the focus, is the check.
        window.reset();
        QVERIFY(!QApplication::focusWidget());
    }

    void keysPressTheButtons_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("dialog");
        // Enter in a field or on the piece popup presses Create, the default button; on Store to,
        // it presses that button and opens its folder dialog. Alt+S and Alt+C are access keys, and
        // Shift+Enter presses nothing.
        QTest::newRow("Enter in the image field")
            << "EFPathToImage" << int(Qt::Key_Return) << int(Qt::NoModifier) << true << "";
        QTest::newRow("keypad Enter in the folder field")
            << "EFFolderToStore" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << "";
        QTest::newRow("Enter on a popup")
            << "PMPiecesHor" << int(Qt::Key_Return) << int(Qt::NoModifier) << true << "";
        QTest::newRow("Enter on Store to") << "PBPathToStore" << int(Qt::Key_Return)
                                           << int(Qt::NoModifier) << false << "Select Folder";
        QTest::newRow("Alt+S") << "EFPathToImage" << int(Qt::Key_S) << int(Qt::AltModifier) << false
                               << "Select Folder";
        QTest::newRow("Alt+C") << "EFPathToImage" << int(Qt::Key_C) << int(Qt::AltModifier) << true
                               << "";
        QTest::newRow("Shift+Enter")
            << "EFPathToImage" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << "";
    }
    void keysPressTheButtons()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, created);
        QFETCH(QString, dialog);
        ServicesFixture services("", pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Create is the default button that Enter falls to.
        QVERIFY(window.controls()->PBCreatePuzzle->isDefault());
        auto *target = window.findChild<QWidget *>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // An access key presses its button a moment later, as a click shows.
        QTRY_COMPARE(QFile::exists(outputFolder() + "puzzle.htm"), created);
        // value(2) is the folder dialog's confirm caption, or "" when no dialog was asked.
        QTRY_COMPARE(window.dialogs.value(2), dialog); // a folder dialog's confirm caption
        QVERIFY(window.messages.isEmpty());
    }

    // Once a dialog opened with a button has been answered, Enter presses Create, not that button
    // again.
    void enterCreatesAfterADialog_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Image") << "PBPathToImage";
        QTest::newRow("Store to") << "PBPathToStore";
    }
    void enterCreatesAfterADialog()
    {
        QFETCH(QString, button);
        ServicesFixture services("", pictureAndFolder());
        TestableMainWindow window;
        // Both answers are set before, so whichever dialog opens returns at once.
        window.imageAnswer = picture;
        window.folderAnswer = outputFolder();
        window.show();
        QVERIFY(window.settle());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *pressed = window.findChild<QPushButton *>(button);
        QTest::mouseClick(pressed, Qt::LeftButton);
        // One dialog was asked: three entries.
        QCOMPARE(window.dialogs.size(), 3);
        // Return goes to whatever has the focus after the dialog, which must not press the clicked
        // button again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(window.settle());
        // Still three entries: no second dialog.
        QCOMPARE(window.dialogs.size(), 3);
        QVERIFY(QFile::exists(outputFolder() + "puzzle.htm"));
        QVERIFY(window.messages.isEmpty());
    }

    // The page's game messages are those of the language file the puzzle is made with, written
    // into its markup as text.
    void gameMessagesFollowTheLanguage()
    {
        // Texts with a trailing space, angle brackets and quotes, to see how each is written into
        // the page.
        ServicesFixture services(
            "[Page]\nCongratulation=Geschafft in \nTimerStarts=Die Zeit läuft\n"
            "StartAgain=Noch <einmal>\nTimeOfGame=Spielzeit \"s\"\n",
            pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        const QByteArray page = ConfigHome::readFile(outputFolder() + "puzzle.htm");
        // Element text escapes < and >, an attribute escapes quotes, and the trailing space of
        // "Geschafft in " stays inside its attribute.
        for (const char *shown :
             { "data-solved=\"Geschafft in \"", ">Die Zeit läuft<", ">Noch &lt;einmal&gt;<",
               "data-running=\"Spielzeit &quot;s&quot;\"" })
            QVERIFY2(page.contains(shown), shown);
    }

    // The controls whose use is not plain from their captions say it when the pointer rests.
    void helpTags()
    {
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        const Ui::MainWindow *ui = window.controls();
        // The English tool tips, with no language text loaded.
        QCOMPARE(ui->PMPiecesHor->toolTip(), QStringLiteral("Pieces across"));
        QCOMPARE(ui->PMPiecesVer->toolTip(), QStringLiteral("Pieces down"));
        QCOMPARE(ui->PBPathToStore->toolTip(),
                 QStringLiteral("Select the folder to store the puzzle's files in"));
        QVERIFY(ui->STPuzzleSize->toolTip().contains("resize the window"));
    }

    void dropsOfWhatIsNotOneFile()
    {
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        const QString other = dir->filePath("other.png");
        writePicture(other, QSize(1000, 200));
        // One picture file is taken.
        drop(&window, { QUrl::fromLocalFile(picture) });
        QVERIFY(window.settle());
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("466x350"));

        // A folder, two files at once and a web address are each ignored: the path and the size
        // stay.
        drop(&window, { QUrl::fromLocalFile(dir->path()) });
        QVERIFY(window.settle());
        drop(&window, { QUrl::fromLocalFile(picture), QUrl::fromLocalFile(other) });
        QVERIFY(window.settle());
        drop(&window, { QUrl("https://pictavia.example.org/picture.png") });
        QVERIFY(window.settle());
        QCOMPARE(window.controls()->EFPathToImage->text(), picture);
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("466x350"));

        drop(&window, { QUrl::fromLocalFile(other) });
        QVERIFY(window.settle());
        QCOMPARE(window.controls()->EFPathToImage->text(), other);
        // The 1000×200 picture shows as 614x122.
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("614x122"));
        QVERIFY(services.setting("ImageFolder") == "<none>"); // a drop keeps the dialog's folder
    }
};

PICTAVIA_TEST(TestMainWindow)
#include "tst_mainwindow.moc"
