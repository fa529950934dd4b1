/*
 * Reads the EXIF orientation of a JPEG and applies orientation values to sizes and images. ofJpeg
 * walks the JPEG's marker segments to the APP1 block that starts with "Exif" and passes the TIFF
 * data after that prefix to orientationInTiff. orientationInTiff reads the first image directory
 * in the byte order its header names. Any data that is too short, malformed or out of range gives
 * 1, meaning the picture stays as stored. The two turned overloads share one reading of the
 * values, where 5 to 8 swap width and height.
 */
#include "Orientation.h"

#include <QImage>
#include <QTransform>
#include <QtEndian>

namespace {

constexpr quint16 OrientationTag = 0x0112;
constexpr quint16 ShortType = 3;

// The orientation tag of the first image directory of a TIFF structure.
int orientationInTiff(QByteArrayView tiff)
{
    // Eight bytes hold the byte-order mark, the magic number and the offset of the first
    // directory.
    if (tiff.size() < 8)
        return 1;
    const bool little = tiff.sliced(0, 4) == QByteArrayView("II*\0", 4);
    if (!little && tiff.sliced(0, 4) != QByteArrayView("MM\0*", 4))
        return 1;
    const auto *data = reinterpret_cast<const uchar *>(tiff.data());
    const auto u16 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint16>(data + at) : qFromBigEndian<quint16>(data + at);
    };
    const auto u32 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint32>(data + at) : qFromBigEndian<quint32>(data + at);
    };
    // An offset below 8 would point into the header, and the directory needs 2 bytes for its entry
    // count.
    const qint64 directory = u32(4);
    if (directory < 8 || directory + 2 > tiff.size())
        return 1;
    const int entries = u16(directory);
    for (int k = 0; k < entries; ++k) {
        // Each entry is 12 bytes: tag, type, count and a 4-byte value field. A SHORT value sits in
        // the first two bytes of that field, at entry + 8, in either byte order.
        const qint64 entry = directory + 2 + qint64(k) * 12;
        // An entry count larger than the data allows stops at the last whole entry.
        if (entry + 12 > tiff.size())
            break;
        if (u16(entry) != OrientationTag)
            continue;
        const int value = u16(entry + 8);
        // A wrong type or a value outside 1 to 8 counts as no turn.
        return u16(entry + 2) == ShortType && value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

} // namespace

namespace Orientation {

int ofJpeg(const QByteArray &bytes)
{
    // Walk the marker segments up to the first scan; EXIF lives in an APP1
    // segment that starts "Exif\0\0".
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    // Starts past the first two bytes of the file.
    qsizetype at = 2;
    while (at + 4 <= bytes.size() && data[at] == 0xFF) {
        const uchar marker = data[at + 1];
        // A repeated 0xFF is padding before the marker, so the walk steps one byte.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        // The length counts its own two bytes. For example, a length of 16 gives a 14-byte body at
        // at + 4, and the next marker is at at + 18.
        const qsizetype length = qFromBigEndian<quint16>(data + at + 2);
        if (length < 2 || at + 2 + length > bytes.size())
            break;
        const QByteArrayView body = QByteArrayView(bytes).sliced(at + 4, length - 2);
        if (marker == 0xE1 && body.startsWith(QByteArrayView("Exif\0\0", 6)))
            return orientationInTiff(body.sliced(6));
        at += 2 + length;
    }
    return 1;
}

bool swapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

QSize turned(QSize stored, int orientation)
{
    return swapsSides(orientation) ? stored.transposed() : stored;
}

QImage turned(const QImage &stored, int orientation)
{
    // Mirror or flip first, then a quarter turn clockwise where needed.
    bool mirror = false, flip = false;
    int degrees = 0;
    switch (orientation) {
    case 2:
        mirror = true;
        break;
    case 3:
        degrees = 180;
        break;
    case 4:
        flip = true;
        break;
    case 5:
        flip = true;
        degrees = 90;
        break;
    case 6:
        degrees = 90;
        break;
    case 7:
        mirror = true;
        degrees = 90;
        break;
    case 8:
        degrees = 270;
        break;
    default:
        return stored;
    }
    // For 5, a vertical flip followed by a quarter turn clockwise maps (x, y) to (y, x). For 7, a
    // mirror followed by the same turn maps across the other diagonal.
    QImage out = (mirror || flip) ? stored.mirrored(mirror, flip) : stored;
    if (degrees)
        out = out.transformed(QTransform().rotate(degrees));
    return out;
}

} // namespace Orientation
