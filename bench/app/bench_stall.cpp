// The longest the main window's event loop stalls while the user chooses a very large picture and
// creates a 20 x 20 puzzle of it, through the real window (offscreen platform). A 5 ms timer on
// the window's thread measures the gaps between its ticks.
// Usage: bench-stall make PICTURE          makes a 16320 x 12240 JPEG from the bench photo
//        bench-stall run PICTURE [RUNS] [WxH]   one line per run, then the medians; the window's
//                                               content at WxH (default: its layout size)
// Uses only what any version of the window offers: the image button (its dialog answered), the
// size label, the Create button and the Test button it enables.
#include "MainWindow.h"
#include "ZorenClass.h"
#include "ZorenGlobal.h"
#include "ui_MainWindow.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int TickMs = 5;
const QSize LargeSize(16320, 12240); // 200 megapixels

// The photo enlarged row by row (bilinear) with a little sensor-like noise, so that it takes as
// many bytes as a real photo of its size; written as a baseline JPEG of quality 90 without ever
// holding the large picture.
bool makeLargeJpeg(const QString &path)
{
    const QImage photo
        = QImage(QStringLiteral(PICTAVIA_PHOTO)).convertToFormat(QImage::Format_RGB888);
    if (photo.isNull())
        return false;
    FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr error {};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(LargeSize.width());
    cinfo.image_height = JDIMENSION(LargeSize.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(size_t(LargeSize.width()) * 3);
    quint32 noise = 12345;
    const double sx = double(photo.width() - 1) / (LargeSize.width() - 1);
    const double sy = double(photo.height() - 1) / (LargeSize.height() - 1);
    for (int y = 0; y < LargeSize.height(); ++y) {
        const double fy = y * sy;
        const int y0 = int(fy);
        const int y1 = std::min(y0 + 1, photo.height() - 1);
        const double wy = fy - y0;
        const uchar *a = photo.constScanLine(y0);
        const uchar *b = photo.constScanLine(y1);
        for (int x = 0; x < LargeSize.width(); ++x) {
            const double fx = x * sx;
            const int x0 = int(fx);
            const int x1 = std::min(x0 + 1, photo.width() - 1);
            const double wx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                const double top = a[x0 * 3 + c] * (1 - wx) + a[x1 * 3 + c] * wx;
                const double bottom = b[x0 * 3 + c] * (1 - wx) + b[x1 * 3 + c] * wx;
                noise = noise * 1664525u + 1013904223u;
                const int grain = int(noise >> 28) - 8; // -8 to 7
                row[size_t(x) * 3 + size_t(c)]
                    = uchar(std::clamp(int(top * (1 - wy) + bottom * wy + 0.5) + grain, 0, 255));
            }
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

class BenchWindow : public MainWindow
{
public:
    QString picture;
    int messages = 0;

protected:
    QString chooseImageFile(const QString &, const QString &, const QString &) override
    {
        return picture;
    }
    void showMessage(const QString &text) override
    {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool askQuestion(const QString &) override { return false; }
};

// Runs the event loop from `act` until `done`, and answers the longest gap between two ticks of a
// 5 ms timer meanwhile, in milliseconds; `took` gets the whole time.
double longestStall(const std::function<void()> &act, const std::function<bool()> &done,
                    double &took)
{
    QEventLoop loop;
    QElapsedTimer clock, total;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(TickMs);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.nsecsElapsed());
        clock.restart();
        if (done())
            loop.quit();
    });
    clock.start();
    total.start();
    ticks.start();
    QTimer::singleShot(0, act);
    loop.exec();
    took = total.nsecsElapsed() / 1e6;
    return longest / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == u"make")
        return makeLargeJpeg(args[2]) ? 0 : 1;
    if (args.size() < 3 || args[1] != u"run") {
        std::fprintf(stderr, "usage: bench-stall make PICTURE | run PICTURE [RUNS] [WxH]\n");
        return 2;
    }
    const int runs = args.size() > 3 ? args[3].toInt() : 5;
    ZorenClass services(QStringLiteral("bench.ini"));
    Zoren = &services;
    QTemporaryDir out;
    BenchWindow window;
    window.picture = args[2];
    if (args.size() > 4) {
        const QStringList size = args[4].split(u'x');
        if (size.size() == 2)
            window.setContentSize(QSize(size[0].toInt(), size[1].toInt()));
    }
    window.show();
    Ui::MainWindow *ui = window.controls();
    ui->EFFolderToStore->setText(out.path() + QLatin1Char('/'));
    ui->PMPiecesHor->setCurrentIndex(19);
    ui->PMPiecesVer->setCurrentIndex(19);
    QCoreApplication::processEvents();

    std::vector<double> chooseStalls, createStalls, chooseTimes, createTimes;
    for (int i = 0; i < runs; ++i) {
        double chooseTook = 0, createTook = 0;
        ui->STPuzzleSize->setText(QStringLiteral("0x0"));
        const double choose
            = longestStall([&] { ui->PBPathToImage->click(); },
                           [&] { return ui->STPuzzleSize->text() != u"0x0"; }, chooseTook);
        const double create = longestStall(
            [&] { ui->PBCreatePuzzle->click(); },
            [&] { return ui->PBTestPuzzle->isEnabled() || window.messages > 0; }, createTook);
        if (window.messages > 0)
            return 1;
        std::printf("run %d, puzzle %s: choose stall %.1f ms (%.0f ms), create stall %.1f ms "
                    "(%.0f ms)\n",
                    i + 1, qPrintable(ui->STPuzzleSize->text()), choose, chooseTook, create,
                    createTook);
        std::fflush(stdout);
        chooseStalls.push_back(choose);
        createStalls.push_back(create);
        chooseTimes.push_back(chooseTook);
        createTimes.push_back(createTook);
    }
    std::printf("median: choose stall %.1f ms (%.0f ms), create stall %.1f ms (%.0f ms)\n",
                median(chooseStalls), median(chooseTimes), median(createStalls),
                median(createTimes));
    Zoren = nullptr;
    return 0;
}
