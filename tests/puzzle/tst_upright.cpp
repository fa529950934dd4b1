#include "TestRegistry.h"
#include "UprightPicture.h"

#include <functional>
#include <libheif/heif.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Four quadrants of clearly different colours: any turn or mirror shows.
const QRgb TopLeft = qRgb(220, 30, 30);
const QRgb TopRight = qRgb(30, 200, 40);
const QRgb BottomLeft = qRgb(30, 40, 220);
const QRgb BottomRight = qRgb(240, 230, 40);

QImage quadrants(QSize size)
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
// given EXIF orientation: stored(a, b) is upright(x, y) for the mapping
// that orientation undoes.
QImage stored(const QImage &upright, int orientation)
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

QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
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
QByteArray withOrientation(QByteArray jpeg, int orientation, bool bigEndian)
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
QByteArray heic(const QImage &image, int orientation)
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
QByteArray claimsHuge(QByteArray jpeg)
{
    const qsizetype frame = jpeg.indexOf("\xFF\xC0");
    jpeg.replace(frame + 5, 4, QByteArray::fromHex("c350c350"));
    return jpeg;
}

bool near(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) < 40 && qAbs(qGreen(a) - qGreen(b)) < 40
        && qAbs(qBlue(a) - qBlue(b)) < 40;
}

using Maker = std::function<QByteArray()>;

} // namespace

Q_DECLARE_METATYPE(Maker)

class TestUprightPicture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Each row makes a file of an upright fixture stored some way; the
    // picture must come back upright, at the size asked for.
    void formats_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QSize>("minSize");
        QTest::addColumn<QSize>("fullSize"); // invalid: the file must be refused
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<QString>("named"); // the format the error names

        const QSize small(64, 48);
        const QImage upright = quadrants(small);
        for (int o = 1; o <= 8; ++o) {
            const QByteArray base = encoded(stored(upright, o), "jpeg");
            QTest::addRow("jpeg, orientation %d", o)
                << Maker([=] { return withOrientation(base, o, o % 2); }) << QSize() << small
                << small << QString();
        }
        const QImage large = quadrants(QSize(1600, 1200));
        for (int o : { 1, 6, 8 }) {
            const QByteArray base = encoded(stored(large, o), "jpeg", true);
            QTest::addRow("progressive jpeg, orientation %d, reduced by 8", o)
                << Maker([=] { return withOrientation(base, o, false); }) << QSize(200, 100)
                << QSize(1600, 1200) << QSize(200, 150) << QString();
        }
        QTest::newRow("baseline jpeg, portrait thumbnail") << Maker([=] {
            return withOrientation(encoded(stored(quadrants(QSize(300, 400)), 6), "jpeg"), 6,
                                   false);
        }) << QSize(100, 133) << QSize(300, 400) << QSize(150, 200)
                                                           << QString();
        QTest::newRow("png") << Maker([=] { return encoded(upright, "png"); }) << QSize() << small
                             << small << QString();
        QTest::newRow("png, reduced by area")
            << Maker([=] { return encoded(large, "png"); }) << QSize(300, 200) << QSize(1600, 1200)
            << QSize(320, 240) << QString();
        QTest::newRow("png, palette") << Maker(
            [=] { return encoded(upright.convertToFormat(QImage::Format_Indexed8), "png"); })
                                      << QSize() << small << small << QString();
        QTest::newRow("webp") << Maker([=] { return encoded(upright, "webp"); }) << QSize() << small
                              << small << QString();
        QTest::newRow("tiff") << Maker([=] { return encoded(upright, "tiff"); }) << QSize() << small
                              << small << QString();
        QTest::newRow("tiff, turned") << Maker([=] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "tiff");
            writer.setTransformation(QImageIOHandler::TransformationRotate90);
            writer.write(stored(upright, 6));
            return bytes;
        }) << QSize() << small << small
                                      << QString();
        for (int o : { 1, 6, 3 }) {
            QTest::addRow("heic, orientation %d", o)
                << Maker([=] { return heic(stored(upright, o), o); }) << QSize() << small << small
                << QString();
        }
        QTest::newRow("jpeg claiming 50000 x 50000")
            << Maker([=] { return claimsHuge(encoded(upright, "jpeg")); }) << QSize(1000, 1000)
            << QSize() << QSize() << QStringLiteral("JPEG");
        QTest::newRow("jpeg claiming 50000 x 50000, whole")
            << Maker([=] { return claimsHuge(encoded(upright, "jpeg")); }) << QSize() << QSize()
            << QSize() << QStringLiteral("50000");
        QTest::newRow("webp cut short")
            << Maker([=] { return encoded(upright, "webp").chopped(40); }) << QSize() << QSize()
            << QSize() << QStringLiteral("WebP");
        QTest::newRow("heic cut short") << Maker([=] { return heic(upright, 1).left(400); })
                                        << QSize() << QSize() << QSize() << QStringLiteral("HEIC");
        QTest::newRow("text") << Maker([] { return QByteArray("no picture here\n"); }) << QSize()
                              << QSize() << QSize() << QStringLiteral("not a usable picture");
    }
    void formats()
    {
        QFETCH(Maker, make);
        QFETCH(QSize, minSize);
        QFETCH(QSize, fullSize);
        QFETCH(QSize, imageSize);
        QFETCH(QString, named);
        const QByteArray bytes = make();
        if (bytes.isEmpty() && QByteArray(QTest::currentDataTag()).startsWith("heic"))
            QSKIP("libheif has no HEVC encoder here");
        QVERIFY(!bytes.isEmpty());
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        const UprightPicture picture = readUprightPicture(path, minSize);
        if (!fullSize.isValid()) {
            QVERIFY(picture.image.isNull());
            QVERIFY2(picture.error.contains(named), qPrintable(picture.error));
            QVERIFY(picture.error.contains(path));
            QVERIFY(!picture.error.contains(QLatin1Char('\n')));
            return;
        }
        QVERIFY2(picture.error.isEmpty(), qPrintable(picture.error));
        QCOMPARE(picture.fullSize, fullSize);
        QCOMPARE(picture.image.size(), imageSize);
        const int w = imageSize.width(), h = imageSize.height();
        const QImage &image = picture.image;
        QVERIFY2(near(image.pixel(w / 8, h / 8), TopLeft), "top left");
        QVERIFY2(near(image.pixel(w - 1 - w / 8, h / 8), TopRight), "top right");
        QVERIFY2(near(image.pixel(w / 8, h - 1 - h / 8), BottomLeft), "bottom left");
        QVERIFY2(near(image.pixel(w - 1 - w / 8, h - 1 - h / 8), BottomRight), "bottom right");
    }

    void missingFile()
    {
        const UprightPicture picture = readUprightPicture(m_dir.filePath(QStringLiteral("none")));
        QVERIFY(picture.image.isNull());
        QVERIFY(!picture.fullSize.isValid());
        QVERIFY(picture.error.startsWith(QLatin1String("no such image file")));
    }
};
PICTAVIA_TEST(TestUprightPicture)

#include "tst_upright.moc"
