#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Reads HEIF files (HEIC from phones, AVIF) through libheif: the primary
// image, with the file's rotation and mirroring applied.
class HeifPicture
{
public:
    // Reads the header. `bytes` must outlive this object.
    explicit HeifPicture(const QByteArray &bytes);
    ~HeifPicture();
    HeifPicture(const HeifPicture &) = delete;
    HeifPicture &operator=(const HeifPicture &) = delete;

    // The upright size; invalid when the header could not be read.
    QSize size() const { return m_size; }

    // The whole picture, upright, in Format_RGB32 or, with transparency,
    // Format_ARGB32; null on failure, then error() says why.
    QImage read();
    QString error() const { return m_error; }

private:
    struct heif_context *m_context = nullptr;
    struct heif_image_handle *m_handle = nullptr;
    QSize m_size;
    QString m_error;
};
