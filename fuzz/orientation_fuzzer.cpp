// The EXIF orientation of a JPEG: any bytes give a value from 1 to 8.
#include "FuzzInput.h"
#include "Orientation.h"

#include <cstdlib>

#include <QSize>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int orientation = Orientation::ofJpeg(inputBytes(data, size));
    if (orientation < 1 || orientation > 8)
        std::abort();
    Orientation::turned(QSize(3, 2), orientation);
    return 0;
}
