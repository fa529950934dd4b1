/*
 * Builds test catalogue records in which only id, status, maker key, tags, adult flag and upload
 * time vary; picture, grid, preview and client stay fixed.
 */
#pragma once

#include "CatalogRecord.h"
#include "MakerName.h"

// A record as an upload makes it, `userId` as typed; `minute` orders records by upload time.
inline CatalogRecord makeRecord(const QString &id, CatalogRecord::Status status,
                                const QString &userId, const QString &tags, int minute,
                                bool adult = false)
{
    CatalogRecord record;
    record.id = id;
    // Records typed with the same user id get the same maker key.
    record.makerKey = MakerKey::hash(userId.toUtf8());
    record.tags = CatalogRecord::splitTags(tags);
    record.pictureId = QStringLiteral("0123456789abcdef0123456789abcdef");
    record.across = 6;
    record.down = 4;
    record.preview = QStringLiteral("preview.jpg");
    record.adult = adult;
    record.status = status;
    // Minute 3 is three minutes after minute 0, so a larger minute means a newer upload.
    record.uploaded = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC).addSecs(60 * minute);
    record.client = QStringLiteral("127.0.0.1");
    return record;
}
