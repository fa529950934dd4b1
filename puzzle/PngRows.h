#pragma once

#include "PictureRows.h"

#include <memory>

#include <QByteArray>

struct PngRowsDecoder;

// Decodes a PNG held in memory one row at a time through libpng, straight
// into Format_RGB32 layout, or Format_ARGB32_Premultiplied where the file
// has transparency. Interlaced files deliver their first row only after the
// last pass, so they are not streamed: the caller decodes them another way.
class PngRows : public PictureRows
{
public:
    // Reads the header. `bytes` must outlive this object.
    explicit PngRows(const QByteArray &bytes);
    ~PngRows() override;
    PngRows(const PngRows &) = delete;
    PngRows &operator=(const PngRows &) = delete;

    // Whether the header was read and the rows can be streamed.
    bool isStreamable() const;
    // The size from the header.
    QSize size() const override;
    QImage::Format format() const override;

    // Sets up decoding; false if that fails.
    bool start();

    const uchar *next() override;
    bool failed() const override;

private:
    std::unique_ptr<PngRowsDecoder> d;
};
