#pragma once

#include <QByteArray>
#include <QSize>

class QImage;

// How a stored picture is turned to be seen as taken, by the values of the
// EXIF orientation tag: 1 as stored, 2 mirrored, 3 turned half round,
// 4 flipped, 5 mirrored across the main diagonal, 6 turned a quarter
// clockwise, 7 mirrored across the other diagonal, 8 turned a quarter
// anticlockwise.
namespace Orientation {

// The orientation a JPEG's EXIF segment states; 1 when there is none or it
// cannot be read.
int ofJpeg(const QByteArray &bytes);

// Whether the orientation swaps width and height.
bool swapsSides(int orientation);

// The size of a stored picture once turned.
QSize turned(QSize stored, int orientation);

// The stored picture turned upright.
QImage turned(const QImage &stored, int orientation);

} // namespace Orientation
