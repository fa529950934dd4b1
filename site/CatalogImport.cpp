#include "CatalogImport.h"

#include "CatalogStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace CatalogImport {

namespace {

const QString ImportedFact = QStringLiteral("meta-imported");

// "key=value" lines of the [puzzle] section, values as written (a comma is no separator).
QHash<QByteArray, QString> metaValues(const QByteArray &text)
{
    QHash<QByteArray, QString> values;
    bool inPuzzle = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (line.startsWith('[')) {
            inPuzzle = line.trimmed() == "[puzzle]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inPuzzle && equals > 0)
            values.insert(line.first(equals).trimmed(), QString::fromUtf8(line.sliced(equals + 1)));
    }
    return values;
}

// The file in a puzzle's folder that is neither the page nor a piece.
QString previewName(const QString &puzzleFolder)
{
    static const QRegularExpression piece(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{6}\\.[a-z]+")));
    static const QRegularExpression image(QStringLiteral("\\.(jpg|jpeg|png|gif)$"));
    const QStringList names = QDir(puzzleFolder).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (image.match(name).hasMatch() && !piece.match(name).hasMatch())
            return name;
    }
    return QStringLiteral("preview.jpg");
}

}

std::optional<CatalogRecord> fromMeta(const QString &id, const QByteArray &metaText,
                                      const QString &puzzleFolder, const QDateTime &fallbackTime)
{
    const QHash<QByteArray, QString> values = metaValues(metaText);
    static const QRegularExpression size(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})x([0-9]{1,2})")));
    const QRegularExpressionMatch grid = size.match(values.value("size"));
    if (!grid.hasMatch())
        return std::nullopt;
    CatalogRecord record;
    record.id = id;
    // Records written before makers had keys hold a typed "userid": no maker, a guest's puzzle.
    // So does a "maker" that is no key's hash (a record edited by hand).
    static const QRegularExpression keyHash(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    const QString maker = values.value("maker");
    record.makerKey = keyHash.match(maker).hasMatch() ? maker : QString();
    record.tags = CatalogRecord::splitTags(values.value("tags"));
    record.pictureId = values.value("pictid");
    record.across = grid.captured(1).toInt();
    record.down = grid.captured(2).toInt();
    record.preview = previewName(puzzleFolder);
    record.adult = values.value("adult") == QLatin1String("1");
    record.status = values.value("addcat") == QLatin1String("1") ? CatalogRecord::Status::Pending
                                                                 : CatalogRecord::Status::Unlisted;
    const QDateTime written = QDateTime::fromString(values.value("time"), Qt::ISODateWithMs);
    record.uploaded = written.isValid() ? written.toUTC() : fallbackTime.toUTC();
    record.client = values.value("address");
    return record;
}

bool importOne(CatalogStore &store, const QString &dataFolder, const QString &id, QString *error)
{
    const QDir data(dataFolder);
    const QString folder = data.filePath(QStringLiteral("www/p/") + id);
    QFile text(data.filePath(QStringLiteral("meta/") + id + QStringLiteral(".ini")));
    if (!CatalogRecord::isId(id) || !QFileInfo(folder).isDir() || store.record(id))
        return store.error().isEmpty() || (*error = store.error(), false);
    if (!text.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(text.fileName());
        return false;
    }
    const std::optional<CatalogRecord> record
        = fromMeta(id, text.readAll(), folder, QFileInfo(folder).lastModified());
    if (!record) {
        *error = QStringLiteral("%1 has no usable size").arg(text.fileName());
        return false;
    }
    // Another receiver's sweep may add it at the same time: theirs is as good.
    if (store.insert(*record) || store.record(id))
        return true;
    *error = store.error();
    return false;
}

int importMeta(CatalogStore &store, const QString &dataFolder, QString *error)
{
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const QDateTime lastRun = QDateTime::fromString(store.fact(ImportedFact), Qt::ISODate);
    // After the first run only meta files that arrived since the last one (renamed into place,
    // which changes their status time) are looked at; a minute of slack for the clock.
    const QDateTime newerThan = lastRun.isValid() ? lastRun.addSecs(-60) : QDateTime();
    const QDir meta(QDir(dataFolder).filePath(QStringLiteral("meta")));
    const QDir published(QDir(dataFolder).filePath(QStringLiteral("www/p")));
    // In batches, each one transaction: a large site imports in seconds, not minutes.
    constexpr std::size_t Batch = 1000;
    std::vector<CatalogRecord> batch;
    int added = 0;
    const auto flush = [&] {
        if (batch.empty() || store.insertAll(batch)) {
            added += int(batch.size());
            batch.clear();
            return true;
        }
        // Another server importing the same puzzles at once: one at a time, theirs kept.
        for (const CatalogRecord &record : batch) {
            if (store.insert(record))
                ++added;
            else if (!store.record(record.id))
                return false;
        }
        batch.clear();
        return true;
    };
    for (const QFileInfo &file : meta.entryInfoList({ QStringLiteral("*.ini") }, QDir::Files)) {
        if (newerThan.isValid() && file.metadataChangeTime() < newerThan)
            continue;
        const QString id = file.completeBaseName();
        const QString folder = published.filePath(id);
        // A meta file without its puzzle is what a publish cut short leaves behind.
        if (!CatalogRecord::isId(id) || !QFileInfo(folder).isDir() || store.record(id))
            continue;
        QFile text(file.filePath());
        if (!text.open(QIODevice::ReadOnly))
            continue;
        const std::optional<CatalogRecord> record
            = fromMeta(id, text.readAll(), folder, QFileInfo(folder).lastModified());
        if (record)
            batch.push_back(*record);
        if (batch.size() >= Batch && !flush()) {
            *error = store.error();
            return -1;
        }
    }
    if (!flush() || !store.setFact(ImportedFact, started.toString(Qt::ISODate))) {
        *error = store.error();
        return -1;
    }
    if (added > 0)
        store.analyze();
    return added;
}

}
