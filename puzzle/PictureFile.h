#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The bytes of a picture file, mapped rather than copied where the system
// allows (which spares touching fresh memory), valid while this object lives.
// Readers that go through the bytes once may let the pages they have passed
// go, so that a large file does not stay in memory whole.
class PictureFile
{
public:
    // Files larger than this are refused before anything is read.
    static constexpr qint64 MaxBytes = qint64(1) << 30;

    // Reads the whole file; on failure bytes() is empty and error() says why.
    explicit PictureFile(const QString &path);

    const QByteArray &bytes() const { return m_bytes; }
    QString error() const { return m_error; }

    // The MD5 digest of the bytes in lower-case hexadecimal, computed in
    // one pass that lets the pages go behind it.
    QString md5() const;

    // The bytes before `offset` are not needed again soon: the system may
    // drop them from memory (a mapped file reads them back if they are).
    void releaseBefore(qint64 offset) const;

private:
    QFile m_file;
    QByteArray m_bytes;
    bool m_mapped = false;
    QString m_error;
};
