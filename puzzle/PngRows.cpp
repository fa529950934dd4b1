/*
 * Decodes a PNG held in memory one row at a time through libpng. The constructor reads the header
 * through `readBytes`, which pulls from the borrowed byte array at the offset `at`. `start` sets
 * up the transforms that give 4 bytes per pixel. Each `next` then reads one row into the reused
 * buffer, premultiplying it where there is alpha. Every function that calls into libpng sets its
 * own `setjmp`, because `leave` and `png_error` jump back to it and set `failed`. Calls go in the
 * order: constructor, `isStreamable`, `start`, then `next` until null.
 */
#include "PngRows.h"

#include <cstring>
#include <png.h>
#include <vector>

#include <QtGlobal>

// `header` is set only once an accepted IHDR has been read; `nextRow` counts the rows handed out
// so far.
struct PngRowsDecoder
{
    const QByteArray *bytes = nullptr;
    size_t at = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uchar> row;
    QSize size;
    bool alpha = false;
    bool interlaced = false;
    bool header = false;
    bool started = false;
    bool failed = false;
    int nextRow = 0;
};

namespace {

// libpng reports fatal errors by a call that must not return.
[[noreturn]] void leave(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings are dropped.
void quiet(png_structp, png_const_charp) { }

// Running out of data is an error: libpng must not see a file cut short as
// complete.
void readBytes(png_structp png, png_bytep out, size_t count)
{
    auto *d = static_cast<PngRowsDecoder *>(png_get_io_ptr(png));
    // Written as count > size - at so that at + count cannot overflow; with size 100, at 90 and
    // count 16, 16 > 10 raises the error.
    if (count > size_t(d->bytes->size()) - d->at)
        png_error(png, "file cut short");
    std::memcpy(out, d->bytes->constData() + d->at, count);
    d->at += count;
}

// Rows come with straight alpha; the scalers average premultiplied pixels.
void premultiply(uchar *row, int width)
{
    auto *pixels = reinterpret_cast<QRgb *>(row);
    for (int x = 0; x < width; ++x) {
        const QRgb p = pixels[x];
        const int a = qAlpha(p);
        if (a == 255)
            continue;
        // Example (200,100,50) at alpha 128 becomes (100,50,25), since 200*128/255 rounds down to
        // 100.
        pixels[x] = qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, a);
    }
}

} // namespace

PngRows::PngRows(const QByteArray &bytes)
    : d(std::make_unique<PngRowsDecoder>())
{
    d->bytes = &bytes;
    // `leave` never returns, so every later libpng call needs a `setjmp` in force.
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d.get(), leave, quiet);
    // When either struct is missing, `header` stays false, so `isStreamable` and `start` refuse.
    if (!d->png)
        return;
    d->info = png_create_info_struct(d->png);
    if (!d->info)
        return;
    if (setjmp(png_jmpbuf(d->png))) {
        d->failed = true;
        return;
    }
    png_set_read_fn(d->png, d.get(), readBytes);
    png_read_info(d->png, d->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(d->png, d->info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // A size out of range leaves `header` false without setting `failed`.
    if (width == 0 || height == 0 || width > 1'000'000 || height > 1'000'000)
        return;
    d->size = QSize(int(width), int(height));
    // A tRNS chunk also counts as alpha, because `png_set_expand` turns it into an alpha channel.
    d->alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(d->png, d->info, PNG_INFO_tRNS);
    d->interlaced = interlace != PNG_INTERLACE_NONE;
    d->header = true;
}

PngRows::~PngRows()
{
    if (d->png)
        png_destroy_read_struct(&d->png, d->info ? &d->info : nullptr, nullptr);
}

bool PngRows::isStreamable() const
{
    // Interlaced rows are only complete after the last pass, so row-by-row reading would hand out
    // partial rows.
    return d->header && !d->failed && !d->interlaced;
}

QSize PngRows::size() const
{
    return d->header ? d->size : QSize();
}

QImage::Format PngRows::format() const
{
    return d->alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

bool PngRows::start()
{
    if (!isStreamable() || d->started)
        return false;
    // This needs a new jump target, because the constructor's frame has already returned.
    if (setjmp(png_jmpbuf(d->png))) {
        d->failed = true;
        return false;
    }
    // Whatever the colour type and depth: 8 bits for each of four channels
    // in the byte order of a 32-bit ARGB word.
    png_set_expand(d->png);
    png_set_strip_16(d->png);
    png_set_gray_to_rgb(d->png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // On a little-endian machine, BGRA bytes make an ARGB word; without alpha, a trailing 0xFF
    // filler gives opaque BGRX.
    png_set_bgr(d->png);
    if (!d->alpha)
        png_set_filler(d->png, 0xFF, PNG_FILLER_AFTER);
#else
    if (d->alpha)
        png_set_swap_alpha(d->png);
    else
        png_set_filler(d->png, 0xFF, PNG_FILLER_BEFORE);
#endif
    png_read_update_info(d->png, d->info);
    const size_t rowBytes = png_get_rowbytes(d->png, d->info);
    // This guards the transforms: any other row width would not fit the 4-byte pixels that `next`
    // and the callers assume.
    if (rowBytes != size_t(d->size.width()) * 4) {
        d->failed = true;
        return false;
    }
    d->row.resize(rowBytes);
    d->started = true;
    return true;
}

const uchar *PngRows::next()
{
    // After a failure or the last row, this returns null without touching libpng again.
    if (!d->started || d->failed || d->nextRow >= d->size.height())
        return nullptr;
    if (setjmp(png_jmpbuf(d->png))) {
        d->failed = true;
        return nullptr;
    }
    png_read_row(d->png, d->row.data(), nullptr);
    ++d->nextRow;
    if (d->alpha)
        premultiply(d->row.data(), d->size.width());
    return d->row.data();
}

bool PngRows::failed() const
{
    return d->failed;
}
