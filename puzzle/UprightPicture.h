#pragma once

#include <functional>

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
// `stopped`, when given, is asked between the rows of JPEG and PNG files: once
// it says true the read ends there, with no picture (a read nobody waits for
// any more need not go on to the last row of a huge file).
// `rowsRead`, when given, is told after every row of those files how many of how many rows have
// been decoded, on the thread that reads.
UprightPicture readUprightPicture(const QString &path, QSize minSize = QSize(),
                                  const std::function<bool()> &stopped = {},
                                  const std::function<void(int done, int total)> &rowsRead = {});

// The upright size of the picture at `path`, from its header alone; invalid
// when the file is not a usable picture (then `error`, if given, says why).
QSize readUprightSize(const QString &path, QString *error = nullptr);
