#include "FolderTree.h"
#include "PreviewLoader.h"
#include "ServicesFixture.h"
#include "TestRegistry.h"
#include "TestableMainWindow.h"

#include <functional>

#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The window while it works: the picture read and the puzzle made off its thread, with progress,
// Cancel and a busy pointer, one run at a time.
namespace {

using Stage = TPuzzleCreator::Stage;

bool buttonsEnabled(TestableMainWindow &window)
{
    return window.controls()->PBTestPuzzle->isEnabled()
        && window.controls()->PBPublishOnWeb->isEnabled();
}

bool busyPointer(const QWidget &window)
{
    return window.testAttribute(Qt::WA_SetCursor) && window.cursor().shape() == Qt::BusyCursor;
}

// What the window does to the folder before a run: makes the case the row is about.
using Arrange = std::function<void(TestableMainWindow &window)>;
// How the user stops the run.
struct Stop
{
    std::function<void(TestableMainWindow &window)> press;
};

} // namespace

Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(Stop)

class TestRunning : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString picture;

    QString outputFolder() const { return dir->filePath("out/"); }
    QByteArray pictureAndFolder() const
    {
        return "lastimage=" + picture.toUtf8() + "\nstorefolder=" + outputFolder().toUtf8() + "\n";
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        picture = dir->filePath("picture.png");
        writePicture(picture, QSize(1200, 900));
        QDir().mkpath(outputFolder());
    }
    void cleanup() { dir.reset(); }

    // While it runs: progress and Cancel in place of the size line, inputs off, a busy pointer,
    // and Create cannot start a second run; afterwards all as before, the progress having climbed
    // through the stages to 100.
    void progressIsShownWhileCreating()
    {
        ServicesFixture services("", pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        Ui::MainWindow *ui = window.controls();
        QVERIFY(!ui->PGCreate->isVisible() && !ui->PBCancel->isVisible());
        QSignalSpy values(ui->PGCreate, &QProgressBar::valueChanged);
        QStringList formats;
        connect(ui->PGCreate, &QProgressBar::valueChanged, this,
                [&] { formats << ui->PGCreate->format(); });
        window.pauseAt = std::pair(Stage::Pieces, 5);
        ui->PBCreatePuzzle->click();
        QVERIFY(QTest::qWaitFor([&] { return window.reached.tryAcquire(); }, 30000));
        // The steps before the held one are reported to the window through its event queue,
        // which a busy machine may not have reached yet.
        QTRY_COMPARE(ui->PGCreate->format(), QStringLiteral("Cutting the pieces… %p%"));
        QVERIFY(ui->PGCreate->value() > 0);
        QVERIFY(ui->PGCreate->isVisible());
        QVERIFY(ui->PBCancel->isVisible() && ui->PBCancel->isEnabled());
        QVERIFY(!ui->STChangeWindowSize->isVisible() && !ui->STPuzzleSize->isVisible());
        QVERIFY(!ui->TPEditions->isEnabled());
        QVERIFY(!ui->PBCreatePuzzle->isEnabled());
        QVERIFY(busyPointer(window));
        ui->PBCreatePuzzle->click();
        QCOMPARE(window.runsStarted, 1);

        window.resume.release();
        QVERIFY(window.settle());
        QVERIFY(window.messages.isEmpty());
        QVERIFY(buttonsEnabled(window));
        QVERIFY(!ui->PGCreate->isVisible() && !ui->PBCancel->isVisible());
        QVERIFY(ui->STChangeWindowSize->isVisible() && ui->STPuzzleSize->isVisible());
        QVERIFY(ui->TPEditions->isEnabled());
        QVERIFY(!busyPointer(window));
        QVERIFY(QFile::exists(outputFolder() + "puzzle.htm"));

        QList<int> shown;
        for (const QList<QVariant> &value : std::as_const(values))
            shown << value.first().toInt();
        shown.removeAll(0); // the bar is set back when it hides
        QVERIFY(!shown.isEmpty());
        QVERIFY(std::is_sorted(shown.begin(), shown.end()));
        QCOMPARE(shown.last(), 100);
        QVERIFY(formats.contains(QStringLiteral("Writing the page… %p%")));
    }

    // Create on a picture still to be read: the bar shows how far the read is before the run
    // starts.
    void readingForCreateShowsProgress()
    {
        ServicesFixture services("", pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        Ui::MainWindow *ui = window.controls();
        const QString larger = dir->filePath("larger.png");
        writePicture(larger, QSize(2400, 1800));
        QList<int> whileReading;
        connect(ui->PGCreate, &QProgressBar::valueChanged, this, [&](int value) {
            if (window.runsStarted == 0)
                whileReading << value;
        });
        ui->EFPathToImage->setText(larger);
        ui->PBCreatePuzzle->click();
        QCOMPARE(ui->PGCreate->format(), QStringLiteral("Reading the picture… %p%"));
        QVERIFY(window.settle());
        QCOMPARE(window.runsStarted, 1);
        QVERIFY(QFile::exists(outputFolder() + "puzzle.htm"));
        whileReading.removeAll(0);
        QVERIFY2(whileReading.size() > 10, qPrintable(QString::number(whileReading.size())));
        QVERIFY(std::is_sorted(whileReading.begin(), whileReading.end()));
        QVERIFY(whileReading.first() < 50 && whileReading.last() == 100);
    }

    // Closing the window stops the picture's read: nothing arrives for a window that has closed.
    void closingStopsThePreviewRead()
    {
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.openPicture(picture);
        QVERIFY(window.isReadingPicture());
        window.close();
        QVERIFY(!window.isReadingPicture());
        QTRY_VERIFY(!window.hasBackgroundWork());
        QCoreApplication::processEvents();
        QVERIFY(window.PreviewImage.isNull());
        QVERIFY(window.messages.isEmpty());
    }

    // A run in the picture's own folder that completes while the window closes still leaves the
    // note that the folder is the picture's: the next run of the picture uses it again.
    void runEndingAsTheWindowClosesMarksItsFolder()
    {
        ServicesFixture services("", "lastimage=" + picture.toUtf8() + "\n");
        const QString folder = services.pictures() + "/Pictavia/picture";
        {
            TestableMainWindow window;
            window.show();
            QVERIFY(window.settle());
            // The files are in place: too late to stop.
            window.pauseAt = std::pair(Stage::Page, 3);
            window.controls()->PBCreatePuzzle->click();
            QVERIFY(QTest::qWaitFor([&] { return window.reached.tryAcquire(); }, 30000));
            window.close();
            QVERIFY(!window.isCreating());
            QVERIFY(window.questions.isEmpty());
        }
        QVERIFY(QFile::exists(folder + "/puzzle.htm"));
        QCOMPARE(ConfigHome::readFile(folder + "/.pictavia-picture"), picture.toUtf8() + "\n");
        TestableMainWindow next;
        next.show();
        QVERIFY(next.settle());
        QCOMPARE(next.controls()->EFFolderToStore->placeholderText(),
                 QDir::toNativeSeparators(folder + "/"));
    }

    // Stopped at any moment, by Cancel or Escape, a run leaves the folder as it was, says
    // nothing, and leaves the buttons as they were.
    void cancelLeavesTheFolderAsItWas_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("done");
        QTest::addColumn<Stop>("stop");
        const Stop button { [](TestableMainWindow &w) { w.controls()->PBCancel->click(); } };
        const Stop escape { [](TestableMainWindow &w) { QTest::keyClick(&w, Qt::Key_Escape); } };
        const Arrange empty = [](TestableMainWindow &) {};
        const Arrange earlier = [](TestableMainWindow &w) {
            w.controls()->PMPiecesHor->setCurrentIndex(2);
            w.controls()->PBCreatePuzzle->click();
            w.settle();
            w.controls()->PMPiecesHor->setCurrentIndex(5);
            w.controls()->PBCreatePuzzle->click();
            w.settle();
        };
        const Arrange defaultFolder
            = [](TestableMainWindow &w) { w.controls()->EFFolderToStore->clear(); };
        const Arrange earlierElsewhere = [](TestableMainWindow &w) {
            w.controls()->PBCreatePuzzle->click();
            w.settle();
            w.controls()->EFFolderToStore->clear();
        };
        QTest::newRow("empty folder, pieces, Cancel") << empty << int(Stage::Pieces) << 5 << button;
        QTest::newRow("empty folder, reading, Escape")
            << empty << int(Stage::Reading) << 1 << escape;
        QTest::newRow("earlier puzzle, pieces, Escape")
            << earlier << int(Stage::Pieces) << 36 << escape;
        QTest::newRow("earlier puzzle, page, Cancel") << earlier << int(Stage::Page) << 2 << button;
        QTest::newRow("default folder made with its parents, pieces, Cancel")
            << defaultFolder << int(Stage::Pieces) << 1 << button;
        QTest::newRow("default folder made with its parents, page, Escape")
            << defaultFolder << int(Stage::Page) << 1 << escape;
        QTest::newRow("earlier puzzle elsewhere, pieces, Cancel")
            << earlierElsewhere << int(Stage::Pieces) << 20 << button;
    }
    void cancelLeavesTheFolderAsItWas()
    {
        QFETCH(Arrange, arrange);
        QFETCH(int, stage);
        QFETCH(int, done);
        QFETCH(Stop, stop);
        ServicesFixture services("", pictureAndFolder());
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        arrange(window);
        QVERIFY(window.settle());
        const bool enabledBefore = buttonsEnabled(window);
        // What Test and Share use.
        const QStringList puzzleBefore { window.PuzzleFileName, window.Puzzle->PathToStore,
                                         window.Puzzle->PathToImage, window.Puzzle->PuzzleFiles,
                                         QString::fromUtf8(window.Puzzle->HtmlCode) };
        const QString before = folderTree(dir->path()).join(u'\n');
        const QStringList picturesBefore = folderTree(services.pictures());

        window.pauseAt = std::pair(Stage(stage), done);
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(QTest::qWaitFor([&] { return window.reached.tryAcquire(); }, 30000));
        stop.press(window);
        QVERIFY(window.settle());
        QCOMPARE(folderTree(dir->path()).join(u'\n'), before);
        QCOMPARE(folderTree(services.pictures()), picturesBefore);
        QVERIFY(window.messages.isEmpty());
        QVERIFY(window.questions.isEmpty());
        QCOMPARE(buttonsEnabled(window), enabledBefore);
        QCOMPARE((QStringList { window.PuzzleFileName, window.Puzzle->PathToStore,
                                window.Puzzle->PathToImage, window.Puzzle->PuzzleFiles,
                                QString::fromUtf8(window.Puzzle->HtmlCode) }),
                 puzzleBefore);
        QVERIFY(window.controls()->TPEditions->isEnabled());
        QVERIFY(!window.controls()->PGCreate->isVisible());
        QVERIFY(!busyPointer(window));
    }

    // Closing the window during a run stops it and waits: nothing is left half-written, and the
    // inputs are stored as ever.
    void closingDuringARunStopsIt()
    {
        ServicesFixture services("", pictureAndFolder());
        const QString before = folderTree(dir->path()).join(u'\n');
        {
            TestableMainWindow window;
            window.show();
            QVERIFY(window.settle());
            window.pauseAt = std::pair(Stage::Pieces, 10);
            window.controls()->PBCreatePuzzle->click();
            QVERIFY(QTest::qWaitFor([&] { return window.reached.tryAcquire(); }, 30000));
            window.close();
            QVERIFY(!window.isCreating());
            QVERIFY(window.messages.isEmpty());
        }
        QCOMPARE(folderTree(dir->path()).join(u'\n'), before);
        QCOMPARE(services.setting("LastImage"), picture);
    }

    // Create pressed while the picture is still being read waits for it, shown as the run's first
    // stage; Cancel then ends the wait, and the picture is still shown when read.
    void cancelWhileThePictureIsRead()
    {
        const QString photo = QStringLiteral(PICTAVIA_PHOTO);
        ServicesFixture services("", "storefolder=" + outputFolder().toUtf8() + "\n");
        TestableMainWindow window;
        window.show();
        QVERIFY(window.settle());
        window.imageAnswer = photo;
        window.controls()->PBPathToImage->click();
        QVERIFY(window.isReadingPicture());
        QVERIFY(busyPointer(window));
        QCOMPARE(window.controls()->CanvasImage->note(), QStringLiteral("Reading the picture…"));
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.controls()->PGCreate->isVisible());
        QCOMPARE(window.controls()->PGCreate->format(), QStringLiteral("Reading the picture… %p%"));
        window.controls()->PBCancel->click();
        QVERIFY(window.settle());
        QCOMPARE(window.runsStarted, 0);
        QCOMPARE(folderTree(outputFolder()), QStringList());
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("466x350"));
        QVERIFY(window.controls()->CanvasImage->note().isEmpty());
        QVERIFY(window.messages.isEmpty());
        QVERIFY(!busyPointer(window));

        // Without Cancel the run follows the reading.
        window.imageAnswer = picture;
        window.controls()->PBPathToImage->click();
        window.controls()->PBCreatePuzzle->click();
        QVERIFY(window.settle());
        QCOMPARE(window.runsStarted, 1);
        QVERIFY(QFile::exists(outputFolder() + "puzzle.htm"));
    }

    // A picture chosen while another is read supersedes it: the earlier one never shows.
    void newerPictureSupersedesTheOneBeingRead()
    {
        const QString photo = QStringLiteral(PICTAVIA_PHOTO);
        const QString flat = dir->filePath("flat.png");
        writePicture(flat, QSize(1000, 200));
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        window.imageAnswer = photo;
        window.controls()->PBPathToImage->click();
        window.controls()->EFPathToImage->setText(flat);
        emit window.controls()->EFPathToImage->editingFinished();
        QVERIFY(window.settle());
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("614x122"));
        QCOMPARE(window.previewFullSize, QSize(1000, 200));
        QVERIFY(window.messages.isEmpty());
    }

    // The picture read off the window's thread is the one read on it.
    void previewReadOffThreadIsTheSame()
    {
        const QString photo = QStringLiteral(PICTAVIA_PHOTO);
        const QSize least(1024, 768);
        PreviewLoader loader;
        QSignalSpy loaded(&loader, &PreviewLoader::loaded);
        loader.load(photo, least);
        QVERIFY(loaded.wait(30000));
        const UprightPicture expected = readUprightPicture(photo, least);
        const auto picture = loaded.first().at(1).value<UprightPicture>();
        QCOMPARE(picture.fullSize, expected.fullSize);
        QCOMPARE(picture.image, expected.image);
    }
};

PICTAVIA_TEST(TestRunning)
#include "tst_running.moc"
