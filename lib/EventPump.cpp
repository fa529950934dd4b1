#include "EventPump.h"

#include <QCoreApplication>
#include <QThread>

EventPump::EventPump()
{
    // Events belong to the application's thread; a loop on another thread has none to let run.
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        m_clock.start();
}

void EventPump::pump()
{
    QCoreApplication::processEvents();
    m_clock.restart();
}
