#include "HeifPicture.h"

#include <cstring>
#include <libheif/heif.h>
#include <memory>

HeifPicture::HeifPicture(const QByteArray &bytes)
    : m_context(heif_context_alloc())
{
    heif_error result = heif_context_read_from_memory_without_copy(m_context, bytes.constData(),
                                                                   size_t(bytes.size()), nullptr);
    if (result.code == heif_error_Ok)
        result = heif_context_get_primary_image_handle(m_context, &m_handle);
    if (result.code != heif_error_Ok) {
        m_error = QString::fromUtf8(result.message);
        return;
    }
    // libheif answers the size with rotation already applied.
    m_size = QSize(heif_image_handle_get_width(m_handle), heif_image_handle_get_height(m_handle));
}

HeifPicture::~HeifPicture()
{
    if (m_handle)
        heif_image_handle_release(m_handle);
    heif_context_free(m_context);
}

QImage HeifPicture::read()
{
    if (!m_handle)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(m_handle);
    heif_image *decoded = nullptr;
    const heif_error result = heif_decode_image(
        m_handle, &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (result.code != heif_error_Ok) {
        m_error = QString::fromUtf8(result.message);
        return {};
    }
    const std::unique_ptr<heif_image, void (*)(const heif_image *)> owner(decoded,
                                                                          heif_image_release);
    int stride = 0;
    const uint8_t *plane
        = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0) {
        m_error = QStringLiteral("no picture data");
        return {};
    }
    m_size = QSize(width, height);
    // Converted row by row into the layout the rest of the program uses,
    // so that no second picture-sized buffer is needed.
    QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull()) {
        m_error = QStringLiteral("out of memory");
        return {};
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t *in = plane + size_t(y) * size_t(stride);
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        if (alpha) {
            for (int x = 0; x < width; ++x, in += 4)
                row[x] = qRgba(in[0], in[1], in[2], in[3]);
        } else {
            for (int x = 0; x < width; ++x, in += 3)
                row[x] = qRgb(in[0], in[1], in[2]);
        }
    }
    return out;
}
