// A HEIF file through libheif: its header, then the whole picture where it is small.
#include "FuzzInput.h"
#include "HeifPicture.h"

#include <cstdlib>

#include <QImage>

namespace {

// See jpeg_rows_fuzzer.cpp: the checks before decoding refuse larger pictures.
constexpr qint64 MaxPixels = 4 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    HeifPicture picture(bytes);
    const QSize upright = picture.size();
    if (!upright.isValid() || qint64(upright.width()) * upright.height() > MaxPixels)
        return 0;
    // The decoded picture may differ from what the header said; size() then follows it.
    const QImage image = picture.read();
    if (!image.isNull() && image.size() != picture.size())
        std::abort();
    return 0;
}
