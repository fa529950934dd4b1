/*
 * Opens a picture file only if it exists and is no larger than MaxBytes, then maps it or, failing
 * that, reads it all. Each failure leaves empty bytes and a one-line error.
 */
#include "PictureFile.h"

#include <QFileInfo>

PictureFile::PictureFile(const QString &path)
    : m_file(path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) {
        m_error = QStringLiteral("no such image file: %1").arg(path);
        return;
    }
    if (info.size() > MaxBytes) {
        m_error = QStringLiteral("image file too large: %1 (up to %2 MB)")
                      .arg(path)
                      .arg(MaxBytes >> 20);
        return;
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read image file: %1").arg(path);
        return;
    }
    const qint64 size = m_file.size();
    // An empty file is not mapped; readAll then returns as many bytes as the size, zero.
    if (const uchar *mapped = size > 0 ? m_file.map(0, size) : nullptr)
        m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size);
    else
        m_bytes = m_file.readAll();
    // A short read or a read error discards whatever was read.
    if (m_file.error() != QFileDevice::NoError || m_bytes.size() != size) {
        m_bytes.clear();
        m_error = QStringLiteral("cannot read image file: %1").arg(path);
    }
}
