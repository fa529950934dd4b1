#pragma once

#include <optional>

#include <QByteArray>
#include <QSize>

// The size a HEIF file's primary picture takes when it is made of tiles: the output size its
// grid gives, read from the file's boxes without decoding. libheif allocates that size, whatever
// the header says, so it is checked before anything is decoded.
// Empty when the primary picture is not a grid; an invalid size when it is one whose grid
// cannot be read.
std::optional<QSize> heifGridSize(const QByteArray &file);
