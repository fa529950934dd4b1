#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// A picture file as a person sees it: EXIF orientation of JPEG and the
// rotation of HEIC applied.
struct UprightPicture
{
    QImage image; // upright; null on failure
    QSize fullSize; // the upright size of the whole picture (before any reduction)
    QString error; // one-line reason on failure (names the format when known)
};

// Reads the picture at `path`. With `minSize` invalid: the whole picture.
// Otherwise the picture may come reduced (while decoding where the decoder
// can: JPEG 1/2 to 1/8; by area otherwise) as long as it stays at least
// `minSize` in both directions, or is the whole picture when that is
// smaller. Large JPEG and PNG files decode in bounded memory; other formats
// have a limit on their pixels, which the error names.
UprightPicture readUprightPicture(const QString &path, QSize minSize = QSize());
