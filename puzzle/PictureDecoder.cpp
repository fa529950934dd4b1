/*
 * Chooses how to decode one in-memory picture from its sniffed format and settles the picture's
 * upright size in the constructor. JPEG and PNG get row decoders, which are dropped when they
 * cannot handle the file. HEIF uses libheif. Other formats, or headers the row decoders could not
 * read, fall back to QImageReader for the size. rows() hands a prepared row decoder to the caller.
 * whole() decodes through libheif or QImageReader within a pixel limit and returns 32-bit pixels.
 * Failures are recorded as one message through fail or failTooLarge.
 */
#include "PictureDecoder.h"

#include "HeifPicture.h"
#include "JpegRows.h"
#include "Orientation.h"
#include "PictureCheck.h"
#include "PictureFormat.h"
#include "PngRows.h"

#include <mutex>

#include <QBuffer>
#include <QImageReader>

namespace {

// Qt's readers refuse pictures over 128 MB, below the limit this decoder sets for pictures it
// decodes whole; some decode through 64-bit pixels first.
void allowWholePictures()
{
    // Runs once per process, because the allocation limit is global to QImageReader.
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int BytesPerPixel = 8;
        // 40,000,000 pixels × 8 bytes = 320,000,000 bytes, which shifts down to 305, plus 1 gives
        // 306 MB.
        const int megabytes = int((PictureDecoder::MaxWholePixels * BytesPerPixel) >> 20) + 1;
        if (QImageReader::allocationLimit() < megabytes)
            QImageReader::setAllocationLimit(megabytes);
    });
}

} // namespace

PictureDecoder::PictureDecoder(const QByteArray &bytes, const QString &path,
                               std::function<void(qint64)> passed)
    : m_bytes(bytes)
    , m_path(path)
    , m_format(pictureFormat(bytes))
    , m_formatName(formatName(m_format, bytes))
{
    allowWholePictures();
    QSize stored;
    if (m_format == "jpeg") {
        m_jpeg = std::make_unique<JpegRows>(bytes);
        // Read even when the row decoder is dropped below, because whole() turns a JPEG itself.
        m_orientation = Orientation::ofJpeg(bytes);
        stored = m_jpeg->fullSize();
        // Colour spaces the row decoder cannot convert (CMYK) go to Qt's reader.
        if (!m_jpeg->isConvertible())
            m_jpeg.reset();
    } else if (m_format == "png") {
        // Only the PNG decoder receives `passed`; the other formats never call it.
        m_png = std::make_unique<PngRows>(bytes, std::move(passed));
        stored = m_png->size();
        if (!m_png->isStreamable())
            m_png.reset();
    } else if (m_format == "heif") {
        m_heif = std::make_unique<HeifPicture>(bytes);
        stored = m_heif->size();
    }
    // HEIF relies on libheif's header alone. Other formats with no size so far ask Qt's reader.
    if (stored.isEmpty() && !m_format.isEmpty() && m_format != "heif") {
        QByteArray copy = bytes;
        // QBuffer needs a modifiable array, so a local one wraps the bytes.
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, m_format);
        stored = reader.size();
        // Qt's readers turn other formats themselves (TIFF has an orientation tag too).
        if (m_format != "jpeg"
            && (reader.transformation() & QImageIOHandler::TransformationRotate90))
            stored.transpose();
    }
    if (stored.isEmpty()) {
        fail(m_heif ? m_heif->error() : QString());
        return;
    }
    // For example, a stored 4000 × 3000 picture with orientation 6 gives 3000 × 4000.
    m_fullSize = Orientation::turned(stored, m_orientation);
}

PictureDecoder::~PictureDecoder() = default;

QString PictureDecoder::notUsable(const QString &reason) const
{
    QString line = m_formatName.isEmpty()
        ? QStringLiteral("not a usable picture: %1").arg(m_path)
        : QStringLiteral("not a usable %1 picture: %2").arg(m_formatName, m_path);
    if (!reason.isEmpty())
        line += QStringLiteral(" (%1)").arg(reason);
    return line;
}

void PictureDecoder::fail(const QString &reason)
{
    m_error = notUsable(reason);
}

void PictureDecoder::failTooLarge(const QString &limit)
{
    m_error = QStringLiteral("picture too large: %1 (%2)").arg(m_path, limit);
}

// The largest of 1/8, 1/4 and 1/2 that keeps the JPEG at least `minSize`.
int PictureDecoder::jpegReduction(QSize minSize) const
{
    if (!minSize.isValid())
        return 1;
    const QSize full = m_fullSize;
    // Both sizes are upright, and division rounds down. For 4000 × 3000 with a minimum of 800 ×
    // 600, 8 gives 500 × 375, which is too small, and 4 gives 1000 × 750, so the result is 4.
    for (int f : { 8, 4, 2 }) {
        if (full.width() / f >= minSize.width() && full.height() / f >= minSize.height())
            return f;
    }
    return 1;
}

std::unique_ptr<PictureRows> PictureDecoder::rows(QSize minSize)
{
    if (m_jpeg) {
        // Passing the coefficient limit lets a large progressive JPEG spill its coefficients to
        // temporary files.
        if (!m_jpeg->start(jpegReduction(minSize), MaxCoefficientBytes)) {
            fail(QString());
            return nullptr;
        }
        // Ownership moves to the caller and leaves m_jpeg null.
        return std::move(m_jpeg);
    }
    if (m_png) {
        if (!m_png->start()) {
            fail(QString());
            return nullptr;
        }
        return std::move(m_png);
    }
    return nullptr;
}

QImage PictureDecoder::whole(QSize minSize)
{
    // An invalid size means the constructor already recorded the error.
    if (!m_fullSize.isValid())
        return {};
    const auto withinLimit = [&](QSize size) {
        if (qint64(size.width()) * size.height() <= MaxWholePixels)
            return true;
        // Interlaced PNG delivers no row before the last pass.
        const bool interlaced = m_format == "png";
        failTooLarge(QStringLiteral("%1%2 pictures up to %3 megapixels")
                         .arg(interlaced ? QStringLiteral("interlaced ") : QString(), m_formatName)
                         .arg(MaxWholePixels / 1'000'000));
        return false;
    };
    QImage image;
    if (m_heif) {
        // HEIF is never reduced, so the check uses the full upright size.
        if (!withinLimit(m_fullSize))
            return {};
        image = m_heif->read();
        if (image.isNull()) {
            fail(m_heif->error());
            return {};
        }
    } else {
        // The decoders would fill what is missing with grey.
        if (!pictureLooksComplete(m_bytes, m_format)) {
            fail(QStringLiteral("cut short"));
            return {};
        }
        QByteArray copy = m_bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, m_format);
        // Formats other than JPEG decode at their full upright size.
        QSize decoded = m_fullSize;
        if (m_format == "jpeg") {
            // Turned by this decoder, as the rows are.
            reader.setAutoTransform(false);
            // Ask for the reduced size rounded down, so that libjpeg picks
            // exactly that scale.
            const int f = jpegReduction(minSize);
            // Swapping the sides again recovers the stored size. For example, an upright 3000 ×
            // 4000 with orientation 6 gives 4000 × 3000 stored, and with f = 2 that asks for 2000
            // × 1500.
            const QSize stored = Orientation::turned(m_fullSize, m_orientation);
            decoded = QSize(stored.width() / f, stored.height() / f);
            if (f > 1)
                reader.setScaledSize(decoded);
        } else {
            reader.setAutoTransform(true);
        }
        // The check uses the decoded size, so a reduced JPEG passes where its full size would not.
        // For example, 100 megapixels at 1/4 is 6.25 megapixels.
        if (!withinLimit(decoded))
            return {};
        if (!reader.read(&image) || image.isNull()) {
            fail(QString());
            return {};
        }
        // Auto-transform was off for JPEG, so the EXIF turn is applied here.
        if (m_format == "jpeg")
            image = Orientation::turned(image, m_orientation);
    }
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}
