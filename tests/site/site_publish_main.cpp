// Makes a puzzle of the test photo and publishes it to a running community site.
// Usage: site-publish UPLOAD_URL FOLDER CxR [USER_ID [TAGS]]
// Prints the published address (and on stderr the time the upload took); exit 1 with the reason on
// stderr when it fails.
#include "PublishRun.h"

#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args.size() > 6 || !args[3].contains(QLatin1Char('x'))) {
        std::fputs("usage: site-publish UPLOAD_URL FOLDER CxR [USER_ID [TAGS]]\n", stderr);
        return 2;
    }
    TPuzzleCreator puzzle;
    const QStringList grid = args[3].split(QLatin1Char('x'));
    QString folder = args[2];
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!createPuzzle(puzzle, folder, grid[0].toInt(), grid[1].toInt(), 640, 480)) {
        std::fprintf(stderr, "cannot create: %s\n", qPrintable(puzzle.lastError()));
        return 1;
    }
    QString error;
    QElapsedTimer clock;
    clock.start();
    UploadChoices choices { "tester", "sea, boats", true, false };
    if (args.size() > 4)
        choices.userId = args[4].toUtf8();
    if (args.size() > 5)
        choices.tags = args[5].toUtf8();
    const QByteArray address = publishPuzzle(puzzle, QUrl(args[1]), &error, choices);
    if (address.isEmpty()) {
        std::fprintf(stderr, "cannot publish: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "published in %lld ms\n", clock.elapsed());
    std::fwrite(address.constData(), 1, size_t(address.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}
