/*
 * Runs a TPuzzleCreator's `Create` on a QThread owned by this object. `start` makes the thread,
 * which runs `run` and then `handOver`. The thread's `finished` signal triggers `deliver` on this
 * object's thread, which emits `finished` at most once. Progress goes from the creator's `onStep`
 * to `stepped` on the run's thread, through `percentOf` into the queued `runStepped`, and on to
 * `progress`. `cancel` sets an atomic flag that the creator polls through `cancelRequested`.
 */
#include "PuzzleCreation.h"

#include "ThreadHandOver.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

// The share of the run each stage ends at. Decoding mostly happens while the pieces are cut.
constexpr int ReadingEnds = 5;
constexpr int PiecesEnd = 90;

// Makes `path` with its missing parents; the folders made, outermost first.
QStringList makeFolders(const QString &path)
{
    QStringList missing;
    // Walks up from the path until a folder exists, prepending each missing one; for /a/b/c with
    // only /a existing, this gives [/a/b, /a/b/c].
    for (QFileInfo folder(QDir::cleanPath(QFileInfo(path).absoluteFilePath())); !folder.exists();
         folder = QFileInfo(folder.absolutePath())) {
        missing.prepend(folder.absoluteFilePath());
        // Stops at the root even when the root does not exist, so the loop ends.
        if (folder.isRoot())
            break;
    }
    QStringList made;
    for (const QString &folder : std::as_const(missing)) {
        // Stops at the first failure, so `made` lists only the folders actually created.
        if (!QDir().mkdir(folder))
            break;
        made << folder;
    }
    return made;
}

// Removes the folders made, innermost first, as far as they are empty.
void removeFolders(const QStringList &made)
{
    for (auto folder = made.crbegin(); folder != made.crend(); ++folder) {
        // `rmdir` fails on a folder that is not empty, which stops the walk and keeps its parents
        // too.
        if (!QDir().rmdir(*folder))
            break;
    }
}

} // namespace

PuzzleCreation::PuzzleCreation(TPuzzleCreator::Inputs inputs, bool makeFolder, QObject *parent)
    : PuzzleCreation(std::make_unique<TPuzzleCreator>(std::move(inputs)), makeFolder, parent)
{ }

PuzzleCreation::PuzzleCreation(std::unique_ptr<TPuzzleCreator> creator, bool makeFolder,
                               QObject *parent)
    : QObject(parent)
    , m_creator(std::move(creator))
    , m_makeFolder(makeFolder)
{
    // Told from this object's thread: a queued signal of plain numbers leaves the run's thread
    // nothing to hold once it has sent them.
    connect(
        this, &PuzzleCreation::runStepped, this,
        [this](int percent, int stage) { emit progress(percent, TPuzzleCreator::Stage(stage)); },
        Qt::QueuedConnection);
}

PuzzleCreation::~PuzzleCreation()
{
    // Waits, so that the thread never runs on into a destroyed object.
    if (m_thread) {
        cancel();
        m_thread->wait();
        takeOver(this);
    }
}

int PuzzleCreation::percentOf(const TPuzzleCreator::Step &step)
{
    using Stage = TPuzzleCreator::Stage;
    // A total of 0 counts as done; Pieces at 10 of 40 gives 5 + int(0.25*85) = 26.
    const double share = step.total > 0 ? double(step.done) / step.total : 1.0;
    switch (step.stage) {
    case Stage::Reading:
        return int(share * ReadingEnds);
    case Stage::Pieces:
        return ReadingEnds + int(share * (PiecesEnd - ReadingEnds));
    case Stage::Page:
        return PiecesEnd + int(share * (100 - PiecesEnd));
    }
    return 0;
}

void PuzzleCreation::start()
{
    // Only one run per object; a second `start` does nothing.
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] {
        run();
        handOver(this);
    }));
    connect(m_thread.get(), &QThread::finished, this, &PuzzleCreation::deliver);
    m_thread->start();
}

void PuzzleCreation::cancel()
{
    m_cancel = true;
}

void PuzzleCreation::wait()
{
    if (!m_thread)
        return;
    m_thread->wait();
    // The later `finished`-triggered call finds `m_delivered` set and does nothing.
    deliver();
}

bool PuzzleCreation::isRunning() const
{
    return m_thread && !m_delivered;
}

bool PuzzleCreation::wasCancelled() const
{
    // A run cancelled before it began never called `Create`, so the creator's failure cannot say
    // Cancelled.
    return m_cancelledBeforeStart || m_creator->lastFailure() == TPuzzleCreator::Failure::Cancelled;
}

void PuzzleCreation::run()
{
    if (m_cancel) {
        m_cancelledBeforeStart = true;
        return;
    }
    // Both callbacks capture this; they are cleared after `Create`, so the creator keeps no
    // reference.
    m_creator->onStep = [this](const TPuzzleCreator::Step &step) { stepped(step); };
    m_creator->cancelRequested = [this] { return m_cancel.load(); };
    const QStringList made = m_makeFolder ? makeFolders(m_creator->PathToStore) : QStringList();
    m_result = m_creator->Create();
    // An empty result means failure or cancel; only then are the folders made here removed.
    if (m_result.isEmpty())
        removeFolders(made);
    m_creator->onStep = nullptr;
    m_creator->cancelRequested = nullptr;
}

void PuzzleCreation::stepped(const TPuzzleCreator::Step &step)
{
    if (onStep)
        onStep(step);
    const int percent = percentOf(step);
    const int stage = int(step.stage);
    // The same percent in the same stage is skipped, while a new stage is always emitted.
    if (percent == m_lastPercent && stage == m_lastStage)
        return;
    m_lastPercent = percent;
    m_lastStage = stage;
    emit runStepped(percent, stage, QPrivateSignal());
}

void PuzzleCreation::deliver()
{
    // Both `wait` and the thread's `finished` reach this point, so `finished` is emitted only
    // once.
    if (m_delivered)
        return;
    takeOver(this);
    m_delivered = true;
    emit finished(m_result);
}
