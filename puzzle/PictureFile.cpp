#include "PictureFile.h"

#include <QCryptographicHash>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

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
    if (const uchar *mapped = size > 0 ? m_file.map(0, size) : nullptr) {
        m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size);
        m_mapped = true;
    } else {
        m_bytes = m_file.readAll();
    }
    if (m_file.error() != QFileDevice::NoError || m_bytes.size() != size) {
        m_bytes.clear();
        m_error = QStringLiteral("cannot read image file: %1").arg(path);
    }
}

QString PictureFile::md5() const
{
    constexpr qsizetype Chunk = qsizetype(16) << 20;
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (qsizetype at = 0; at < m_bytes.size(); at += Chunk) {
        hash.addData(QByteArrayView(m_bytes).sliced(at, qMin(Chunk, m_bytes.size() - at)));
        releaseBefore(at);
    }
    return QString::fromLatin1(hash.result().toHex());
}

void PictureFile::releaseBefore(qint64 offset) const
{
#ifdef Q_OS_LINUX
    if (!m_mapped)
        return;
    const qint64 page = sysconf(_SC_PAGESIZE);
    const auto start = reinterpret_cast<quintptr>(m_bytes.constData());
    // Whole pages only, from the first page that starts inside the file.
    const quintptr first = (start + quintptr(page) - 1) / quintptr(page) * quintptr(page);
    const quintptr end = (start + quintptr(qMin<qint64>(offset, m_bytes.size()))) / quintptr(page)
        * quintptr(page);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_DONTNEED);
#else
    Q_UNUSED(offset);
#endif
}
