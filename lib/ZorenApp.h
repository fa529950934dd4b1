#pragma once

#include <memory>

#include <QApplication>

class ZorenClass;

// The application base: when the application opens it creates the services object Zoren (which
// reads the settings and the language file) and raises Open; when it closes it raises Close and
// closes Zoren, which writes the settings file, the only time settings reach the disk.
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

protected:
    virtual void Close() { }
    virtual void Open() { }

private:
    std::unique_ptr<ZorenClass> m_zoren;
};
