// A PNG decoded row by row. libpng reports broken data through a callback that jumps out of the
// decoder.
#include "FuzzInput.h"
#include "PngRows.h"

#include <cstdlib>

namespace {

// See jpeg_rows_fuzzer.cpp: the checks before decoding refuse larger pictures.
constexpr qint64 MaxPixels = 4 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    PngRows rows(bytes, [](qint64) {});
    if (!rows.isStreamable())
        return 0;
    const QSize full = rows.size();
    if (qint64(full.width()) * full.height() > MaxPixels || !rows.start())
        return 0;
    int count = 0;
    while (const uchar *row = rows.next()) {
        volatile uchar edge = row[0] ^ row[full.width() * 4 - 1];
        (void)edge;
        ++count;
    }
    if (!rows.failed() && count != full.height())
        std::abort();
    return 0;
}
