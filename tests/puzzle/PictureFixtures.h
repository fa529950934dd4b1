#pragma once

#include <libheif/heif.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

// Pictures made in the tests: an upright fixture, stored as a camera would
// store it for each EXIF orientation, in each format.

// Four quadrants of clearly different colours: any turn or mirror shows.
inline const QRgb TopLeft = qRgb(220, 30, 30);
inline const QRgb TopRight = qRgb(30, 200, 40);
inline const QRgb BottomLeft = qRgb(30, 40, 220);
inline const QRgb BottomRight = qRgb(240, 230, 40);

inline QImage quadrants(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(TopLeft));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(TopRight));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(BottomLeft));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(BottomRight));
    return image;
}

// The picture a camera stores for an upright view `upright` shot with the
// given EXIF orientation: storedAs(a, b) is upright(x, y) for the mapping
// that orientation undoes.
inline QImage storedAs(const QImage &upright, int orientation)
{
    const int w = upright.width(), h = upright.height();
    const bool swaps = orientation >= 5;
    QImage out(swaps ? h : w, swaps ? w : h, QImage::Format_RGB32);
    for (int b = 0; b < out.height(); ++b) {
        for (int a = 0; a < out.width(); ++a) {
            QPoint from;
            switch (orientation) {
            case 1:
                from = QPoint(a, b);
                break;
            case 2:
                from = QPoint(w - 1 - a, b);
                break;
            case 3:
                from = QPoint(w - 1 - a, h - 1 - b);
                break;
            case 4:
                from = QPoint(a, h - 1 - b);
                break;
            case 5:
                from = QPoint(b, a);
                break;
            case 6:
                from = QPoint(w - 1 - b, a);
                break;
            case 7:
                from = QPoint(w - 1 - b, h - 1 - a);
                break;
            case 8:
                from = QPoint(b, h - 1 - a);
                break;
            }
            out.setPixel(a, b, upright.pixel(from));
        }
    }
    return out;
}

inline QByteArray encodedAs(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(92);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// An EXIF APP1 segment holding only the orientation tag, put right after
// the JFIF segment as cameras do.
inline QByteArray withOrientation(QByteArray jpeg, int orientation, bool bigEndian)
{
    QByteArray tiff;
    const auto u16 = [&](quint16 v) {
        char b[2];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        tiff.append(b, 2);
    };
    const auto u32 = [&](quint32 v) {
        char b[4];
        bigEndian ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        tiff.append(b, 4);
    };
    tiff += bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    u32(8);
    u16(1);
    u16(0x0112);
    u16(3);
    u32(1);
    u16(quint16(orientation));
    u16(0);
    u32(0);
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment += char((body.size() + 2) >> 8);
    segment += char((body.size() + 2) & 0xFF);
    segment += body;
    const int afterJfif
        = jpeg.startsWith("\xFF\xD8\xFF\xE0") ? 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5])) : 2;
    jpeg.insert(afterJfif, segment);
    return jpeg;
}

// A HEIC file through libheif's HEVC encoder; empty when there is none.
inline QByteArray heic(const QImage &image, int orientation)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    QByteArray out;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code
        == heif_error_Ok) {
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image *picture = nullptr;
        heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &picture);
        heif_image_add_plane(picture, heif_channel_interleaved, image.width(), image.height(), 8);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                uint8_t *px = plane + y * stride + x * 3;
                px[0] = uint8_t(qRed(p));
                px[1] = uint8_t(qGreen(p));
                px[2] = uint8_t(qBlue(p));
            }
        }
        heif_encoding_options *options = heif_encoding_options_alloc();
        options->image_orientation = heif_orientation(orientation);
        if (heif_context_encode_image(context, picture, encoder, options, nullptr).code
            == heif_error_Ok) {
            heif_writer writer {};
            writer.writer_api_version = 1;
            writer.write = [](heif_context *, const void *data, size_t size, void *target) {
                static_cast<QByteArray *>(target)->append(static_cast<const char *>(data),
                                                          qsizetype(size));
                return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
            };
            heif_context_write(context, &writer, &out);
        }
        heif_encoding_options_free(options);
        heif_image_release(picture);
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return out;
}

// The frame header of a real JPEG made to claim 50000 x 50000.
inline QByteArray claimsHuge(QByteArray jpeg)
{
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    jpeg.replace(frame + 5, 4, QByteArray::fromHex("c350c350"));
    return jpeg;
}

// A lossy WebP whose frame header claims 16000 x 16000 pixels.
inline QByteArray webpClaimingHuge(QByteArray webp)
{
    // "RIFF" size "WEBP" "VP8 " size, frame tag (3), start code (3), then
    // width and height, 14 bits each.
    if (webp.mid(12, 4) != "VP8 ")
        return {};
    webp.replace(26, 4, QByteArray::fromHex("803e803e"));
    return webp;
}

// Equal but for what lossy coding changes.
inline bool nearColour(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40
        && qAbs(qBlue(a) - qBlue(b)) < 40;
}

// Whether `image` shows the quadrants upright inside `area`.
inline bool showsQuadrants(const QImage &image, QRect area)
{
    const int dx = area.width() / 8, dy = area.height() / 8;
    return nearColour(image.pixel(area.left() + dx, area.top() + dy), TopLeft)
        && nearColour(image.pixel(area.right() - dx, area.top() + dy), TopRight)
        && nearColour(image.pixel(area.left() + dx, area.bottom() - dy), BottomLeft)
        && nearColour(image.pixel(area.right() - dx, area.bottom() - dy), BottomRight);
}
