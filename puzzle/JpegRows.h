#pragma once

#include "PictureRows.h"

#include <memory>

#include <QByteArray>

struct JpegRowsDecoder;

// Decodes a JPEG held in memory one row at a time, at 1/1, 1/2, 1/4 or 1/8
// of its size, straight into Format_RGB32 layout: no picture-sized buffer and
// no conversion afterwards. Only for colour spaces that convert to RGB
// (grey, YCbCr, RGB); otherwise not valid and the caller decodes another way.
class JpegRows : public PictureRows
{
public:
    // Reads the header. `bytes` must outlive this object.
    explicit JpegRows(const QByteArray &bytes);
    ~JpegRows() override;
    JpegRows(const JpegRows &) = delete;
    JpegRows &operator=(const JpegRows &) = delete;

    // Whether the header was read and its colour space converts to RGB.
    bool isConvertible() const;
    // Whether decoding holds the whole picture in memory (progressive files).
    bool isProgressive() const;
    // The stored size, once the header is read.
    QSize fullSize() const;
    // Bytes that decoding holds at once: the coefficients of the whole
    // picture for a progressive file, a few rows otherwise.
    qint64 workingBytes() const;

    // Starts decoding at 1/`scale` (1, 2, 4 or 8); false if that fails.
    // When workingBytes() exceeds `maxWorkingBytes` (not negative), the
    // coefficients go to temporary files and only a window of them stays
    // in memory (all of them where no temporary file can be made).
    bool start(int scale, qint64 maxWorkingBytes = -1);
    // The decoded size, once started.
    QSize size() const override;

    // The next row, valid until the next call; null after the last row or
    // when the data is broken or cut short (then failed() is true).
    const uchar *next() override;
    bool failed() const override;

private:
    std::unique_ptr<JpegRowsDecoder> d;
};
