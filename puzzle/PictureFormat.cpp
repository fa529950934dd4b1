#include "PictureFormat.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QImageReader>

namespace {

bool startsWith(const QByteArray &bytes, qsizetype at, const char *text, qsizetype length)
{
    return bytes.size() >= at + length
        && QByteArrayView(bytes).sliced(at, length) == QByteArrayView(text, length);
}

// An ISO media file ("ftyp" box) whose brand libheif knows.
bool isHeif(const QByteArray &bytes)
{
    if (!startsWith(bytes, 4, "ftyp", 4))
        return false;
    const int length = int(qMin<qsizetype>(bytes.size(), 64));
    const heif_filetype_result result
        = heif_check_filetype(reinterpret_cast<const uint8_t *>(bytes.constData()), length);
    return result == heif_filetype_yes_supported || result == heif_filetype_yes_unsupported;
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
        const bool avif = startsWith(bytes, 8, "avif", 4) || startsWith(bytes, 8, "avis", 4);
        return avif ? QStringLiteral("AVIF") : QStringLiteral("HEIC");
    }
    return QString::fromLatin1(format).toUpper();
}
