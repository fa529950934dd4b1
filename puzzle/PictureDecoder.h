#pragma once

#include "PictureRows.h"

#include <functional>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class HeifPicture;
class JpegRows;
class PngRows;

// Decodes one picture file held in memory, whatever its format, as a person
// sees it: EXIF orientation of JPEG and the rotation of HEIF applied. JPEG
// (baseline and progressive) and non-interlaced PNG stream row by row in
// bounded memory; other formats decode whole, up to a limit on their pixels.
class PictureDecoder
{
public:
    // Pixels of a picture decoded whole: about 160 MB in 32-bit pixels.
    static constexpr qint64 MaxWholePixels = 40'000'000;
    // A progressive JPEG keeps every coefficient of the picture while it
    // decodes, whatever the output scale; beyond this they go to temporary
    // files. Fresh memory costs more than the file's round trips through
    // the system's cache, so this is kept small.
    static constexpr qint64 MaxCoefficientBytes = qint64(64) << 20;

    // Reads the header. `bytes` must outlive this object; `path` only names
    // the file in messages. A streaming decoder calls `passed`, when given,
    // now and then with how far it has read the bytes.
    PictureDecoder(const QByteArray &bytes, const QString &path,
                   std::function<void(qint64)> passed = nullptr);
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder &) = delete;
    PictureDecoder &operator=(const PictureDecoder &) = delete;

    // Reader format ("jpeg", "png", "heif", ...), empty when unknown.
    QByteArray format() const { return m_format; }
    // The upright size of the whole picture; invalid when the header cannot
    // be read (then error() says so).
    QSize fullSize() const { return m_fullSize; }

    // The picture as stored, row by row, reduced while decoding as far as
    // its upright size stays at least `minSize` in both directions (an
    // invalid `minSize`: no reduction); turn it with orientation(). Null
    // when this file decodes whole (use whole()) or when it fails (then
    // error() is not empty). At most one call.
    std::unique_ptr<PictureRows> rows(QSize minSize = QSize());
    // How the streamed rows turn upright (EXIF values, 1 to 8).
    int orientation() const { return m_orientation; }

    // The whole picture upright, in Format_RGB32 or, with transparent
    // parts, Format_ARGB32_Premultiplied; JPEG reduced while decoding as
    // rows() is. Null on failure, then error() says why. At most one call.
    QImage whole(QSize minSize = QSize());

    // One line: what went wrong, the file's path, and the format when known.
    QString error() const { return m_error; }
    // The line for data that turned out broken while decoding.
    QString notUsable(const QString &reason = QString()) const;

private:
    void fail(const QString &reason);
    void failTooLarge(const QString &limit);
    int jpegReduction(QSize minSize) const;

    const QByteArray &m_bytes;
    QString m_path;
    QByteArray m_format;
    QString m_formatName;
    QSize m_fullSize;
    int m_orientation = 1;
    std::unique_ptr<JpegRows> m_jpeg;
    std::unique_ptr<PngRows> m_png;
    std::unique_ptr<HeifPicture> m_heif;
    QString m_error;
};
