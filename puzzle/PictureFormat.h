#pragma once

#include <QByteArray>
#include <QString>

// The format of a picture file judged by its first bytes, as a reader format
// name: "jpeg", "png", "gif", "bmp", "webp", "tiff", "heif" (HEIC and AVIF,
// read through libheif); otherwise whatever Qt's readers recognise, or empty.
QByteArray pictureFormat(const QByteArray &bytes);

// The name people know a format by ("JPEG", "HEIC", "WebP"); empty for an
// empty format.
QString formatName(const QByteArray &format, const QByteArray &bytes = {});
