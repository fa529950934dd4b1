/*
 * Decodes a HEIF picture through libheif, which is loaded at run time by QLibrary into a table of
 * function pointers that is resolved once per process. The constructor parses the bytes into a
 * context and a primary image handle, rejects a tiled picture whose grid is larger than its
 * header, and records the displayed size. read() decodes into interleaved RGB or RGBA and copies
 * the result row by row into a QImage, and the destructor releases the handle and the context. On
 * any failure the error text is stored and read() gives a null image.
 */
#include "HeifPicture.h"

#include "HeifGrid.h"

#include <libheif/heif.h>
#include <memory>

#include <QLibrary>

namespace {

// libheif is loaded on first use: it brings its codecs along, and most runs
// never meet a HEIF file.
struct HeifApi
{
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primaryImage = nullptr;
    decltype(&heif_image_handle_get_width) handleWidth = nullptr;
    decltype(&heif_image_handle_get_height) handleHeight = nullptr;
    decltype(&heif_image_handle_has_alpha_channel) handleHasAlpha = nullptr;
    decltype(&heif_image_handle_release) handleRelease = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;
    decltype(&heif_image_get_width) imageWidth = nullptr;
    decltype(&heif_image_get_height) imageHeight = nullptr;
    decltype(&heif_image_handle_get_ispe_width) ispeWidth = nullptr;
    decltype(&heif_image_handle_get_ispe_height) ispeHeight = nullptr;
    bool loaded = false;

    static const HeifApi &get()
    {
        // A function-local static: load runs once, on the first get, and C++ makes that
        // initialization happen only once even across threads.
        static const HeifApi api = load();
        return api;
    }

private:
    static HeifApi load()
    {
        HeifApi api;
        // Asks for major version 1 of the library, for example libheif.so.1 on Unix.
        QLibrary library(QStringLiteral("heif"), 1);
        if (!library.load())
            return api;
        // Casts each resolved symbol to the exact pointer type of its member, and reports whether
        // the symbol was found.
        const auto resolve = [&](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                library.resolve(name));
            return function != nullptr;
        };
        // The && chain stops at the first missing symbol, so loaded is true only when every
        // pointer is set.
        api.loaded = resolve(api.contextAlloc, "heif_context_alloc")
            && resolve(api.contextFree, "heif_context_free")
            && resolve(api.readFromMemory, "heif_context_read_from_memory_without_copy")
            && resolve(api.primaryImage, "heif_context_get_primary_image_handle")
            && resolve(api.handleWidth, "heif_image_handle_get_width")
            && resolve(api.handleHeight, "heif_image_handle_get_height")
            && resolve(api.handleHasAlpha, "heif_image_handle_has_alpha_channel")
            && resolve(api.handleRelease, "heif_image_handle_release")
            && resolve(api.decodeImage, "heif_decode_image")
            && resolve(api.imageRelease, "heif_image_release")
            && resolve(api.planeReadonly, "heif_image_get_plane_readonly")
            && resolve(api.imageWidth, "heif_image_get_width")
            && resolve(api.imageHeight, "heif_image_get_height")
            && resolve(api.ispeWidth, "heif_image_handle_get_ispe_width")
            && resolve(api.ispeHeight, "heif_image_handle_get_ispe_height");
        // The library stays loaded for the rest of the run.
        return api;
    }
};

} // namespace

HeifPicture::HeifPicture(const QByteArray &bytes)
{
    const HeifApi &api = HeifApi::get();
    if (!api.loaded) {
        m_error = QStringLiteral("libheif is not installed");
        return;
    }
    m_context = api.contextAlloc();
    heif_error result
        = api.readFromMemory(m_context, bytes.constData(), size_t(bytes.size()), nullptr);
    // The primary image is looked up only when parsing succeeded, so one error message covers both
    // steps.
    if (result.code == heif_error_Ok)
        result = api.primaryImage(m_context, &m_handle);
    if (result.code != heif_error_Ok) {
        m_error = QString::fromUtf8(result.message);
        return;
    }
    // A picture made of tiles is decoded at the size its grid gives, which the header need not
    // agree with: a file of a few hundred bytes could otherwise ask for gigabytes.
    // (libheif's header size may already be turned, so the two are compared by area.)
    const std::optional<QSize> grid = heifGridSize(bytes);
    // The area is computed in 64 bits, because two int dimensions can overflow int.
    const qint64 headerPixels
        = qint64(api.ispeWidth(m_handle)) * qint64(api.ispeHeight(m_handle));
    // For example, a header of 4000x3000 allows 12,000,000 pixels. A grid of 65536x65536 is
    // refused, while 3000x4000, the same picture turned, passes. A grid that could not be read is
    // refused as well.
    if (grid && (!grid->isValid() || qint64(grid->width()) * grid->height() > headerPixels)) {
        m_error = QStringLiteral("its tiles do not make the picture its header describes");
        return;
    }
    // libheif answers the size with rotation already applied.
    m_size = QSize(api.handleWidth(m_handle), api.handleHeight(m_handle));
}

HeifPicture::~HeifPicture()
{
    const HeifApi &api = HeifApi::get();
    if (m_handle)
        api.handleRelease(m_handle);
    if (m_context)
        api.contextFree(m_context);
}

QImage HeifPicture::read()
{
    if (!m_handle)
        return {};
    const HeifApi &api = HeifApi::get();
    // With alpha each decoded pixel takes 4 bytes; without it, 3.
    const bool alpha = api.handleHasAlpha(m_handle);
    heif_image *decoded = nullptr;
    const heif_error result = api.decodeImage(
        m_handle, &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (result.code != heif_error_Ok) {
        m_error = QString::fromUtf8(result.message);
        return {};
    }
    // Releases the decoded image on every return below.
    const std::unique_ptr<heif_image, decltype(api.imageRelease)> owner(decoded, api.imageRelease);
    int stride = 0;
    const uint8_t *plane = api.planeReadonly(decoded, heif_channel_interleaved, &stride);
    const int width = api.imageWidth(decoded, heif_channel_interleaved);
    const int height = api.imageHeight(decoded, heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0) {
        m_error = QStringLiteral("no picture data");
        return {};
    }
    // The size is updated to what was actually decoded.
    m_size = QSize(width, height);
    // Converted row by row into the layout the rest of the program uses,
    // so that no second picture-sized buffer is needed.
    QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A null image means the pixel buffer could not be allocated.
    if (out.isNull()) {
        m_error = QStringLiteral("out of memory");
        return {};
    }
    for (int y = 0; y < height; ++y) {
        // Each row starts at its stride, which may exceed width times the pixel size; size_t keeps
        // the offset from overflowing on tall pictures.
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
