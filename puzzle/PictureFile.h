#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a picture file, mapped rather than copied where the system
// allows (which spares touching fresh memory), valid while this object lives.
class PictureFile
{
public:
    // Files larger than this are refused before anything is read.
    static constexpr qint64 MaxBytes = qint64(512) << 20;

    // Reads the whole file; on failure bytes() is empty and error() says why.
    explicit PictureFile(const QString &path);

    const QByteArray &bytes() const { return m_bytes; }
    QString error() const { return m_error; }

private:
    QFile m_file;
    QByteArray m_bytes;
    QString m_error;
};
