#pragma once

#include <memory>

#include <QApplication>

class QuitSignals;
class ZorenClass;

// The application base: when the application opens it creates the services object Zoren (which
// reads the settings and the language file) and raises Open; when it closes it raises Close and
// closes Zoren, which writes the settings file, the only time settings reach the disk.
//
// However the program is asked to end, the settings get written: SIGTERM, SIGINT and SIGHUP close
// the windows through their closing sequences and quit; when the desktop session ends the open
// windows store their state and the settings file is written; and windows still open when the
// event loop ends (a quit from elsewhere) store their state before Zoren closes. A process ended
// by exit() from below (a lost display) writes them on its way out.
class ZorenApp : public QApplication
{
    Q_OBJECT

public:
    ZorenApp(int &argc, char **argv);
    ~ZorenApp() override;

    // Call before any window opens.
    void openApplication();
    // After the event loop has ended; does nothing the second time.
    void closeApplication();
    // Closes every window through its closing sequence, then quits.
    void quitThroughClosing();
    // The open windows store their state and the settings file is written, all windows staying
    // open; nothing when the application has not opened or has closed.
    void writeSettingsNow();

protected:
    virtual void Close() { }
    virtual void Open() { }

private:
    // The open windows store their inputs, state and geometry as when they close.
    static void storeOpenWindows();

    std::unique_ptr<ZorenClass> m_zoren;
    std::unique_ptr<QuitSignals> m_quitSignals;
};
