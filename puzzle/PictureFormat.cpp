/*
 * Identifies a picture's format from fixed signatures at the start of its bytes, and from the
 * brands of the ftyp box for HEIF. QImageReader is asked only when nothing matches. formatName
 * turns a format into the name used in messages.
 */
#include "PictureFormat.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

namespace {

bool startsWith(const QByteArray &bytes, qsizetype at, const char *text, qsizetype length)
{
    // The length check comes first, so sliced never reaches past the end.
    return bytes.size() >= at + length
        && QByteArrayView(bytes).sliced(at, length) == QByteArrayView(text, length);
}

// An ISO media file whose "ftyp" box names a HEIF brand, as major or
// compatible brand.
bool isHeif(const QByteArray &bytes)
{
    if (!startsWith(bytes, 4, "ftyp", 4))
        return false;
    static const char *const brands[] = { "heic", "heix", "hevc", "hevx", "heim", "heis",
                                          "hevm", "hevs", "mif1", "msf1", "avif", "avis" };
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    // The box size in the first four bytes, capped by the data length, bounds the scan. Brands are
    // read in 4-byte steps from the major brand at offset 8.
    const qsizetype boxEnd = qMin<qsizetype>(bytes.size(), qFromBigEndian<quint32>(data));
    for (qsizetype at = 8; at + 4 <= boxEnd; at += 4) {
        if (at == 12)
            continue; // the minor version
        for (const char *brand : brands) {
            if (QByteArrayView(bytes).sliced(at, 4) == QByteArrayView(brand, 4))
                return true;
        }
    }
    return false;
}

} // namespace

QByteArray pictureFormat(const QByteArray &bytes)
{
    if (startsWith(bytes, 0, "\xFF\xD8\xFF", 3))
        return "jpeg";
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n", 8))
        return "png";
    if (startsWith(bytes, 0, "GIF8", 4))
        return "gif";
    if (startsWith(bytes, 0, "BM", 2))
        return "bmp";
    if (startsWith(bytes, 0, "RIFF", 4) && startsWith(bytes, 8, "WEBP", 4))
        return "webp";
    if (startsWith(bytes, 0, "II*\0", 4) || startsWith(bytes, 0, "MM\0*", 4))
        return "tiff";
    if (isHeif(bytes))
        return "heif";
    // A format Qt does not recognise either gives an empty result.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

QString formatName(const QByteArray &format, const QByteArray &bytes)
{
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("JPEG");
    if (format == "webp")
        return QStringLiteral("WebP");
    if (format == "heif") {
        // Only the major brand decides. A file that lists AVIF as a compatible brand alone is
        // named HEIC.
        const bool avif = startsWith(bytes, 8, "avif", 4) || startsWith(bytes, 8, "avis", 4);
        return avif ? QStringLiteral("AVIF") : QStringLiteral("HEIC");
    }
    // For example, "gif" becomes "GIF".
    return QString::fromLatin1(format).toUpper();
}
