#include "UploadStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

QString newId()
{
    quint64 bits = QRandomGenerator::system()->generate64();
    return QStringLiteral("%1").arg(bits, 16, 16, QLatin1Char('0'));
}

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::NewOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray metaText(const CheckedUpload &upload)
{
    return "[puzzle]\nuserid=" + upload.userId + "\ntags=" + upload.tags + "\npictid="
        + upload.pictureId + "\nsize=" + upload.size + "\naddcat=" + (upload.addCatalog ? "1" : "0")
        + "\nadult=" + (upload.adult ? "1" : "0") + "\n";
}

}

UploadStore::UploadStore(const QString &dataFolder)
    : m_data(QDir::cleanPath(dataFolder))
{ }

QString UploadStore::documentRoot() const
{
    return m_data + QStringLiteral("/www");
}

QString UploadStore::pagePath(const QString &id)
{
    return QStringLiteral("/p/%1/puzzle.htm").arg(id);
}

QString UploadStore::store(const CheckedUpload &upload, QString *error,
                           const PublishStep &publish) const
{
    const QString staging = m_data + QStringLiteral("/staging");
    const QString published = documentRoot() + QStringLiteral("/p");
    const QString meta = m_data + QStringLiteral("/meta");
    if (!QDir().mkpath(staging) || !QDir().mkpath(published) || !QDir().mkpath(meta)) {
        *error = QStringLiteral("the site's folders cannot be made");
        return {};
    }

    // A fresh id whose staging folder nobody else holds.
    QString id;
    for (int attempt = 0; attempt < 8 && id.isEmpty(); ++attempt) {
        const QString candidate = newId();
        if (!QFileInfo::exists(published + '/' + candidate) && QDir(staging).mkdir(candidate))
            id = candidate;
    }
    if (id.isEmpty()) {
        *error = QStringLiteral("no staging folder");
        return {};
    }

    QDir work(staging + '/' + id);
    const auto failed = [&](const QString &reason) {
        work.removeRecursively();
        QFile::remove(meta + '/' + id + QStringLiteral(".ini"));
        *error = reason;
        return QString();
    };
    for (const CheckedUpload::File &file : upload.files) {
        if (!writeWhole(work.filePath(file.name), file.bytes))
            return failed(QStringLiteral("cannot write %1").arg(file.name));
    }
    QSaveFile metaFile(meta + '/' + id + QStringLiteral(".ini"));
    if (!metaFile.open(QIODevice::WriteOnly) || metaFile.write(metaText(upload)) < 0
        || !metaFile.commit())
        return failed(QStringLiteral("cannot write the catalogue facts"));
    const QString target = published + '/' + id;
    const auto rename = [&] { return QDir().rename(work.path(), target); };
    QString reason = QStringLiteral("cannot publish");
    if (publish ? !publish(id, rename, &reason) : !rename()) {
        // Published, but what had to go with it failed: off the site again, in one rename.
        if (QFileInfo::exists(target) && !QDir().rename(target, work.path()))
            QDir(target).removeRecursively();
        return failed(reason);
    }
    return id;
}
