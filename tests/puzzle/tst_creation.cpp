#include "FolderTree.h"
#include "PuzzleCreation.h"
#include "StagedFiles.h"
#include "TestRegistry.h"
#include "TestableCreator.h"

#include <functional>
#include <memory>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

using Stage = TPuzzleCreator::Stage;
using Step = TPuzzleCreator::Step;

QString stageName(Stage stage)
{
    switch (stage) {
    case Stage::Reading:
        return QStringLiteral("reading");
    case Stage::Pieces:
        return QStringLiteral("pieces");
    case Stage::Page:
        return QStringLiteral("page");
    }
    return {};
}

// Makes the folder a row starts from, under `root`; answers the output folder for the run.
using Arrange = std::function<QString(const QString &root, const QString &picture)>;

} // namespace

Q_DECLARE_METATYPE(Arrange)

class TestPuzzleCreation : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_picture; // 400 x 300
    QString m_otherPicture;

    std::unique_ptr<TPuzzleCreator> creatorFor(const QString &picture, const QString &folder)
    {
        auto creator = std::make_unique<TPuzzleCreator>();
        creator->PathToImage = picture;
        creator->PathToStore = folder;
        creator->PuzzleWidth = 320;
        creator->PuzzleHeight = 240;
        creator->PiecesHor = 4;
        creator->PiecesVer = 3;
        return creator;
    }

    // Runs to the end; the URL it gave.
    static QString runToEnd(PuzzleCreation &run)
    {
        QSignalSpy finished(&run, &PuzzleCreation::finished);
        run.start();
        if (!finished.wait(30000) || finished.size() != 1)
            return QStringLiteral("(no end)");
        return finished.first().first().toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_picture = m_dir.filePath(QStringLiteral("picture.jpg"));
        QVERIFY(patternImage(400, 300).save(m_picture, "jpg", 90));
        m_otherPicture = m_dir.filePath(QStringLiteral("other.png"));
        QVERIFY(patternImage(300, 400).save(m_otherPicture));
    }

    // A run takes its settings as a value and hands back what it made as one: the same page and
    // files as a creator run in place, the folder with its separator, ready for the upload.
    void resultsOfARunFromSettings()
    {
        const QString byValue = m_dir.filePath(QStringLiteral("by-value"));
        const QString inPlace = m_dir.filePath(QStringLiteral("in-place"));
        QVERIFY(QDir().mkpath(byValue) && QDir().mkpath(inPlace));
        TPuzzleCreator window;
        static_cast<TPuzzleCreator::Inputs &>(window) = *creatorFor(m_picture, byValue);
        PuzzleCreation run(window.inputs(), false);
        window.PiecesHor = 2; // the next run's, not this one's
        const QString url = runToEnd(run);
        QVERIFY(!url.isEmpty());
        window.setResults(run.takeResults());

        const std::unique_ptr<TPuzzleCreator> direct = creatorFor(m_picture, inPlace);
        QVERIFY(!direct->Create().isEmpty());
        QCOMPARE(window.PuzzleFileName, url);
        QCOMPARE(window.PathToStore, byValue + QLatin1Char('/'));
        QCOMPARE(window.PathToImage, m_picture);
        QCOMPARE(window.lastFailure(), TPuzzleCreator::Failure::None);
        QCOMPARE(window.HtmlCode, direct->HtmlCode);
        QCOMPARE(window.PuzzleFiles, direct->PuzzleFiles);
        QCOMPARE(window.ThumbHeight, direct->ThumbHeight);
        QCOMPARE(window.md5picture, direct->md5picture);
        QCOMPARE(window.PiecesHor, 2);
        QFile page(byValue + QStringLiteral("/puzzle.htm"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QCOMPARE(page.readAll(), window.HtmlCode);
    }

    // The stages come in order, each step within them in order, and the progress shown climbs to
    // 100 without telling the same percent twice.
    void progressReachesEachStageInOrder()
    {
        const QString out = m_dir.filePath(QStringLiteral("stages/"));
        QVERIFY(QDir().mkpath(out));
        PuzzleCreation run(creatorFor(m_picture, out), false);
        QList<Step> steps; // written on the run's thread, read after it ended
        run.onStep = [&](const Step &step) { steps << step; };
        QSignalSpy progress(&run, &PuzzleCreation::progress);
        QVERIFY(!runToEnd(run).isEmpty());

        QStringList stages;
        for (const Step &step : std::as_const(steps)) {
            if (stages.isEmpty() || stages.last() != stageName(step.stage))
                stages << stageName(step.stage);
        }
        QCOMPARE(stages, (QStringList { "reading", "pieces", "page" }));
        QList<int> pieces;
        for (const Step &step : std::as_const(steps)) {
            if (step.stage == Stage::Pieces) {
                QCOMPARE(step.total, 12);
                pieces << step.done;
            }
        }
        QCOMPARE(pieces, (QList<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
        QCOMPARE(steps.last().done, steps.last().total);

        int last = -1;
        QSet<int> seen;
        for (const QList<QVariant> &signal : std::as_const(progress)) {
            const int percent = signal.at(0).toInt();
            QVERIFY2(percent >= last, qPrintable(QString::number(percent)));
            last = percent;
            const int key = percent * 10 + int(signal.at(1).value<Stage>());
            QVERIFY2(!seen.contains(key), "the same percent told twice");
            seen.insert(key);
        }
        QCOMPARE(last, 100);
        QVERIFY(progress.size() <= 101 + 2);
    }

    // Cancelled at any step, a run leaves the folder exactly as it was: what was there keeps its
    // contents, nothing of the run's is left, and folders it made are gone again.
    void cancelLeavesTheFolderAsItWas_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("done");
        const QList<std::pair<const char *, Arrange>> folders = {
            { "empty folder",
              [](const QString &root, const QString &) {
                  QDir().mkpath(root + QStringLiteral("/out"));
                  return root + QStringLiteral("/out/");
              } },
            { "earlier puzzle of the picture",
              [this](const QString &root, const QString &picture) {
                  const QString out = root + QStringLiteral("/out/");
                  QDir().mkpath(out);
                  auto earlier = creatorFor(picture, out);
                  earlier->PiecesHor = 3;
                  return earlier->Create().isEmpty() ? QString() : out;
              } },
            { "another puzzle",
              [this](const QString &root, const QString &) {
                  const QString out = root + QStringLiteral("/out/");
                  QDir().mkpath(out);
                  return creatorFor(m_otherPicture, out)->Create().isEmpty() ? QString() : out;
              } },
            { "unrelated files",
              [](const QString &root, const QString &) {
                  const QString out = root + QStringLiteral("/out/");
                  QDir().mkpath(out + QStringLiteral("holiday"));
                  QFile notes(out + QStringLiteral("notes.txt"));
                  notes.open(QIODevice::WriteOnly);
                  notes.write("mine");
                  patternImage(50, 40).save(out + QStringLiteral("holiday/beach.jpg"));
                  return out;
              } },
            { "missing folder and parents",
              [](const QString &root, const QString &) {
                  QDir().mkpath(root);
                  return root + QStringLiteral("/made/by/the run/");
              } },
        };
        const QList<std::pair<Stage, int>> steps = {
            { Stage::Reading, 0 }, { Stage::Reading, 1 }, { Stage::Pieces, 0 },
            { Stage::Pieces, 5 },  { Stage::Pieces, 12 }, { Stage::Page, 0 },
            { Stage::Page, 1 },    { Stage::Page, 2 },
        };
        for (const auto &[name, arrange] : folders) {
            for (const auto &[stage, done] : steps) {
                QTest::addRow("%s, %s %d", name, qPrintable(stageName(stage)), done)
                    << arrange << int(stage) << done;
            }
        }
    }
    void cancelLeavesTheFolderAsItWas()
    {
        QFETCH(Arrange, arrange);
        QFETCH(int, stage);
        QFETCH(int, done);
        QTemporaryDir root;
        const QString out = arrange(root.path() + QStringLiteral("/root"), m_picture);
        QVERIFY(!out.isEmpty());
        const QStringList before = folderTree(root.path());

        PuzzleCreation run(creatorFor(m_picture, out), true);
        bool reached = false;
        run.onStep = [&](const Step &step) {
            if (int(step.stage) == stage && step.done == done) {
                reached = true;
                run.cancel();
            }
        };
        QCOMPARE(runToEnd(run), QString());
        QVERIFY(reached);
        QVERIFY(run.wasCancelled());
        QCOMPARE(run.creator().lastFailure(), TPuzzleCreator::Failure::Cancelled);
        QCOMPARE(folderTree(root.path()), before);
    }

    // Once the files are moving into place the run completes: a request to stop then comes too
    // late, and the puzzle is whole.
    void tooLateToCancel()
    {
        const QString out = m_dir.filePath(QStringLiteral("late/"));
        QVERIFY(QDir().mkpath(out));
        PuzzleCreation run(creatorFor(m_picture, out), false);
        run.onStep = [&](const Step &step) {
            if (step.stage == Stage::Page && step.done == step.total)
                run.cancel();
        };
        QVERIFY(!runToEnd(run).isEmpty());
        QVERIFY(!run.wasCancelled());
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 14);
    }

    // A failed run removes the folders it made, as a cancelled one does; one that succeeds keeps
    // them.
    void madeFoldersStayOnlyWithThePuzzle()
    {
        QTemporaryDir root;
        const QString out = root.filePath(QStringLiteral("a/b/"));
        PuzzleCreation failing(creatorFor(m_dir.filePath(QStringLiteral("gone.jpg")), out), true);
        QCOMPARE(runToEnd(failing), QString());
        QVERIFY(!failing.wasCancelled());
        QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("a"))));

        PuzzleCreation succeeding(creatorFor(m_picture, out), true);
        QVERIFY(!runToEnd(succeeding).isEmpty());
        QVERIFY(QFileInfo::exists(out + QStringLiteral("puzzle.htm")));
    }

    // A run waiting for another run in the same folder hears a request to stop at once, rather
    // than when its wait runs out.
    void cancelWhileWaitingForAnotherRun()
    {
        QTemporaryDir root;
        const QString out = root.filePath(QStringLiteral("busy/"));
        QVERIFY(QDir().mkpath(out));
        QLockFile other(out + QLatin1String(StagedFiles::LockName));
        QVERIFY(other.tryLock(0));
        const QStringList before = folderTree(root.path());
        PuzzleCreation run(creatorFor(m_picture, out), false);
        QSignalSpy finished(&run, &PuzzleCreation::finished);
        // The waiting run reads the lock file at each try, to see whether its owner still lives:
        // its access time, put back to the epoch, tells that the run waits.
        {
            QFile lock(out + QLatin1String(StagedFiles::LockName));
            QVERIFY(lock.open(QIODevice::ReadWrite));
            QVERIFY(
                lock.setFileTime(QDateTime::fromSecsSinceEpoch(0), QFileDevice::FileAccessTime));
        }
        const auto lockRead = [&] {
            return QFileInfo(out + QLatin1String(StagedFiles::LockName))
                       .fileTime(QFileDevice::FileAccessTime)
                       .toSecsSinceEpoch()
                > 0;
        };
        QVERIFY(!lockRead());
        QElapsedTimer clock;
        clock.start();
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(lockRead(), 20000);
        // Time is what is under test: the request is heard long before the wait would run out.
        clock.restart();
        run.cancel();
        QVERIFY(finished.wait(5000));
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(run.wasCancelled());
        QCOMPARE(folderTree(root.path()), before);
    }

    // Cancelled before it starts, or destroyed while it runs: nothing is written, and the end is
    // told once.
    void cancelBeforeStartAndDestroyWhileRunning()
    {
        QTemporaryDir root;
        const QString out = root.filePath(QStringLiteral("new/"));
        {
            PuzzleCreation run(creatorFor(m_picture, out), true);
            run.cancel();
            QSignalSpy finished(&run, &PuzzleCreation::finished);
            run.start();
            run.wait();
            QCOMPARE(finished.size(), 1);
            QVERIFY(run.wasCancelled());
            QCoreApplication::processEvents();
            QCOMPARE(finished.size(), 1);
        }
        QVERIFY(!QFileInfo::exists(out));
        {
            // Destroyed while it is at a step: the step goes on once the destructor has asked
            // the run to stop.
            QSemaphore atStep;
            PuzzleCreation run(creatorFor(m_picture, out), true);
            run.onStep = [&](const Step &step) {
                if (step.stage != Stage::Pieces || step.done != 3)
                    return;
                atStep.release();
                while (!run.cancelRequested())
                    QThread::yieldCurrentThread();
            };
            run.start();
            QVERIFY(atStep.tryAcquire(1, 30000));
        }
        QVERIFY(!QFileInfo::exists(out));
    }
};

PICTAVIA_TEST(TestPuzzleCreation)
#include "tst_creation.moc"
