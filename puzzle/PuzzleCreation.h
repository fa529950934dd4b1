#pragma once

#include "TPuzzleCreator.h"

#include <atomic>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

class QThread;

// One run of `TPuzzleCreator::Create` on a thread of its own, so that the window that starts it
// stays responsive. Reports its progress, can be cancelled, and tells once when it has ended.
// The creator it runs is its own, its settings taken by value: the caller's may change meanwhile.
class PuzzleCreation : public QObject
{
    Q_OBJECT

public:
    // The run of a creator with these settings. With `makeFolder` a missing output folder is
    // made first (its missing parents too); what was made is removed again when the run does not
    // succeed.
    PuzzleCreation(TPuzzleCreator::Inputs inputs, bool makeFolder, QObject *parent = nullptr);
    // The run of a creator of a kind of its own, its inputs set.
    PuzzleCreation(std::unique_ptr<TPuzzleCreator> creator, bool makeFolder,
                   QObject *parent = nullptr);
    // Cancels a run still going and waits for it to end.
    ~PuzzleCreation() override;

    void start();
    // Asks the run to stop at its next step; the folder is then left as it was. Too late once
    // the files are moving into place: the run then completes.
    void cancel();
    bool cancelRequested() const { return m_cancel; }
    // Blocks until the run has ended and delivers `finished` now if it is still to come.
    void wait();
    bool isRunning() const;

    // After `finished`: the creator with the run's results and failure.
    const TPuzzleCreator &creator() const { return *m_creator; }
    // After `finished`: what the run made and why it failed, moved out of its creator.
    TPuzzleCreator::Results takeResults() { return m_creator->takeResults(); }
    bool wasCancelled() const;

    // The share of the whole run that a step stands for, 0 to 100.
    static int percentOf(const TPuzzleCreator::Step &step);

    // For tests: called on the run's thread at every step, before a request to stop is heard.
    std::function<void(const TPuzzleCreator::Step &)> onStep;

signals:
    // At most once per percent, and whenever a new stage begins.
    void progress(int percent, TPuzzleCreator::Stage stage);
    // The page's file URL; empty when the run failed or was cancelled.
    void finished(const QString &pageUrl);
    // The run's thread's own progress, told on to `progress` on this object's thread.
    void runStepped(int percent, int stage, QPrivateSignal);

private:
    void run();
    void stepped(const TPuzzleCreator::Step &step);
    void deliver();

    std::unique_ptr<TPuzzleCreator> m_creator;
    bool m_makeFolder;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_cancel { false };
    QString m_result;
    bool m_delivered = false;
    bool m_cancelledBeforeStart = false;
    int m_lastPercent = -1; // the run's thread only
    int m_lastStage = -1;
};
