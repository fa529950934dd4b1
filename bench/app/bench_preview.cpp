// Times the main window from choosing a picture to its preview drawn on screen (offscreen
// platform): decoding at a reduced scale, the fit, the frame and grid, and the paint.
// Usage: bench-preview PICTURE [RUNS]   prints one line per run in milliseconds, then the median.
#include "MainWindow.h"
#include "ZorenClass.h"
#include "ZorenGlobal.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-preview PICTURE [RUNS]\n");
        return 2;
    }
    const QString picture = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    ZorenClass services(QStringLiteral("bench.ini"));
    Zoren = &services;
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        window.LoadPreviewImage(picture);
        while (window.isReadingPicture()) // read off the window's thread
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.grab(); // paints the window as the screen would
        times.push_back(clock.nsecsElapsed() / 1e6);
        std::printf("run %d: %.1f ms\n", i + 1, times.back());
        window.LoadPreviewImage(QString()); // nothing kept between runs
        while (window.isReadingPicture())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::sort(times.begin(), times.end());
    std::printf("median: %.1f ms\n", times[times.size() / 2]);
    Zoren = nullptr;
    return 0;
}
