#include "ZorenApp.h"

#include "QuitSignals.h"
#include "ZorenGlobal.h"
#include "ZorenWindow.h"

#include <cstdlib>

#include <QSessionManager>

namespace {

// The application whose settings are still to be written.
ZorenApp *running = nullptr;

// A platform that loses its display (the X server gone) ends the process with exit(): the last
// chance to write what the user chose.
void writeSettingsAtExit()
{
    if (running)
        running->writeSettingsNow();
}

} // namespace

ZorenApp::ZorenApp(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_quitSignals(std::make_unique<QuitSignals>())
{
    connect(m_quitSignals.get(), &QuitSignals::received, this, &ZorenApp::quitThroughClosing);
    // The session may still be cancelled: nothing closes, but what the user chose is on disk.
    connect(this, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &) { writeSettingsNow(); });
    connect(this, &QCoreApplication::aboutToQuit, this, &ZorenApp::storeOpenWindows);
    static const bool registered = std::atexit(writeSettingsAtExit) == 0;
    Q_UNUSED(registered);
    running = this;
}

ZorenApp::~ZorenApp()
{
    closeApplication();
    if (running == this)
        running = nullptr;
}

void ZorenApp::openApplication()
{
    m_zoren = std::make_unique<ZorenClass>(QString());
    Zoren = m_zoren.get();
    Open();
}

void ZorenApp::closeApplication()
{
    if (!m_zoren)
        return;
    storeOpenWindows();
    Close();
    m_zoren->close();
    m_zoren.reset();
}

void ZorenApp::quitThroughClosing()
{
    closeAllWindows();
    quit();
}

void ZorenApp::storeOpenWindows()
{
    if (!Zoren)
        return;
    for (QWidget *w : topLevelWidgets()) {
        if (auto *window = qobject_cast<ZorenWindow *>(w); window && window->isOpened())
            window->storeState();
    }
}

void ZorenApp::writeSettingsNow()
{
    if (!m_zoren)
        return;
    storeOpenWindows();
    m_zoren->close();
}
