#pragma once

#include <QImage>
#include <QSize>

// A decoder that hands out a picture one row at a time from the top, as
// stored in the file (not turned upright), so that the picture need not
// exist whole.
class PictureRows
{
public:
    virtual ~PictureRows() = default;
    // The decoded size, once started.
    virtual QSize size() const = 0;
    // The layout of the rows: Format_RGB32, or Format_ARGB32_Premultiplied
    // where the picture has transparent parts.
    virtual QImage::Format format() const { return QImage::Format_RGB32; }
    // The next row, valid until the next call; null after the last row or
    // when the data is broken or cut short (then failed() is true).
    virtual const uchar *next() = 0;
    virtual bool failed() const = 0;
};
