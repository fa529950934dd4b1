// Writes the picture seeds of the fuzz targets, made as the tests make their fixtures: the
// quadrants picture as a camera stores it, in each format and layout the readers take.
// Usage: fuzz-seeds FOLDER (writes FOLDER/<target>/<seed>)
#include "PictureFixtures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

namespace {

// Output root from the first argument; seed builds each target's subfolder under it.
QString folder;

void seed(const char *target, const QString &name, const QByteArray &bytes)
{
    // Empty bytes write no seed, so a fixture that came out empty leaves no empty file behind.
    if (bytes.isEmpty())
        return;
    const QString dir = folder + u'/' + QLatin1String(target);
    // mkpath also makes the root, and calling it again for each seed does no harm.
    QDir().mkpath(dir);
    QFile file(dir + u'/' + name);
    // A file that cannot be opened is skipped without a message.
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Without FOLDER, exits with 2 and writes nothing.
    if (argc < 2)
        return 2;
    folder = QFile::decodeName(argv[1]);
    const QImage upright = quadrants(QSize(24, 16));

    // The eight orientation values: each stores the upright picture turned, and the JPEG carries
    // that orientation in big- and little-endian form.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const QImage stored = storedAs(upright, orientation);
        const QByteArray jpeg = encodedAs(stored, "jpg");
        const QString name = QStringLiteral("orientation-%1").arg(orientation);
        seed("orientation_fuzzer", name + QStringLiteral("-be.jpg"),
             withOrientation(jpeg, orientation, true));
        seed("orientation_fuzzer", name + QStringLiteral("-le.jpg"),
             withOrientation(jpeg, orientation, false));
        // HEIF seeds start from the upright picture, with the orientation passed alongside.
        seed("heif_fuzzer", name + QStringLiteral(".heic"), heic(upright, orientation));
    }

    seed("jpeg_rows_fuzzer", QStringLiteral("baseline.jpg"), encodedAs(upright, "jpg"));
    // Baseline and progressive encodings of the same picture, for both kinds of decoding.
    seed("jpeg_rows_fuzzer", QStringLiteral("progressive.jpg"), encodedAs(upright, "jpg", true));
    seed("jpeg_rows_fuzzer", QStringLiteral("grey.jpg"),
         encodedAs(upright.convertToFormat(QImage::Format_Grayscale8), "jpg"));
    seed("jpeg_rows_fuzzer", QStringLiteral("exif.jpg"),
         withOrientation(encodedAs(upright, "jpg"), 6, true));
    seed("jpeg_rows_fuzzer", QStringLiteral("claims-huge.jpg"),
         claimsHuge(encodedAs(upright, "jpg")));

    seed("png_rows_fuzzer", QStringLiteral("rgb.png"), encodedAs(upright, "png"));
    QImage transparent = upright.convertToFormat(QImage::Format_ARGB32);
    // One fully transparent pixel, so the seed holds real transparency.
    transparent.setPixel(0, 0, qRgba(0, 0, 0, 0));
    seed("png_rows_fuzzer", QStringLiteral("alpha.png"), encodedAs(transparent, "png"));
    // The remaining PNGs cover palette, 16-bit grey and one-bit pixel formats.
    seed("png_rows_fuzzer", QStringLiteral("palette.png"),
         encodedAs(upright.convertToFormat(QImage::Format_Indexed8), "png"));
    seed("png_rows_fuzzer", QStringLiteral("grey16.png"),
         encodedAs(upright.convertToFormat(QImage::Format_Grayscale16), "png"));
    seed("png_rows_fuzzer", QStringLiteral("mono.png"),
         encodedAs(upright.convertToFormat(QImage::Format_Mono), "png"));
    return 0;
}
