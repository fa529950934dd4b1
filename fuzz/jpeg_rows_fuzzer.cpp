// A JPEG decoded row by row, at a reduced scale (the preview's way) and whole. libjpeg reports
// broken data through a callback that jumps out of the decoder.
#include "FuzzInput.h"
#include "JpegRows.h"

#include <cstdlib>

namespace {

// Rows of pictures that claim to be huge are decoded all the same; past this many pixels an
// input only costs time, and the checks before decoding (PictureCheck) refuse such files anyway.
constexpr qint64 MaxPixels = 4 << 20;

void decode(const QByteArray &bytes, int scale)
{
    JpegRows rows(bytes);
    if (!rows.isConvertible())
        return;
    const QSize full = rows.fullSize();
    if (qint64(full.width()) * full.height() > MaxPixels)
        return;
    // A small budget sends the coefficients of progressive files to temporary files.
    if (!rows.start(scale, 64 * 1024))
        return;
    const QSize size = rows.size();
    int count = 0;
    while (const uchar *row = rows.next()) {
        // Touch both ends of the row: it must be as wide as the size says.
        volatile uchar edge = row[0] ^ row[size.width() * 4 - 1];
        (void)edge;
        ++count;
    }
    if (!rows.failed() && count != size.height())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    decode(bytes, 8);
    decode(bytes, 1);
    return 0;
}
