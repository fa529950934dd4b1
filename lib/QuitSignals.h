#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM at logout or shutdown, SIGINT, SIGHUP when
// its terminal goes) into a Qt signal on the interface thread, so that the program can end
// through its usual closing sequence instead of being killed with its settings unwritten.
// One instance at a time.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    // The number of the signal that arrived.
    void received(int signalNumber);

private:
    void readSignal();
    QSocketNotifier *m_notifier = nullptr;
};
