/*
 * Builds the catalogue steps that UploadStore runs. `step` fills a CatalogRecord from the checked
 * upload before its id is known, and returns a closure that sets the id, opens a store and inserts
 * the record together with the rename. `recover` returns a closure that imports one puzzle's meta
 * file. Each closure opens its own store connection every time it is called.
 */
#include "CatalogPublisher.h"

#include "CatalogImport.h"
#include "CatalogRecord.h"
#include "CatalogStore.h"

namespace CatalogPublisher {

UploadStore::RecoverStep recover(const QString &dataFolder, const QString &dbUrl)
{
    // The closure returns nothing and its `error` is never read, so a failure here leaves no trace
    // to the caller.
    return [=](const QString &id) {
        // Best done now; what fails here the site's next start does (kv-admin setup).
        QString error;
        if (const std::unique_ptr<CatalogStore> store
            = CatalogStore::open(dataFolder, dbUrl, &error))
            CatalogImport::importOne(*store, dataFolder, id, &error);
    };
}

UploadStore::PublishStep step(const QString &dataFolder, const QString &dbUrl,
                              const CheckedUpload &upload, const UploadStore::Origin &origin,
                              bool *unavailable)
{
    CatalogRecord record;
    record.makerKey = upload.makerKey;
    record.tags = CatalogRecord::splitTags(QString::fromUtf8(upload.tags));
    record.pictureId = QString::fromLatin1(upload.pictureId);
    // "12x9" gives across 12 and down 9; a missing or non-numeric part gives 0, through value()
    // and toInt.
    const QList<QByteArray> grid = upload.size.split('x');
    record.across = grid.value(0).toInt();
    record.down = grid.value(1).toInt();
    // The preview is taken to be the second of the upload's files; with a single file the record
    // has none.
    record.preview = upload.files.size() > 1 ? upload.files[1].name : QString();
    record.adult = upload.adult;
    record.status
        = upload.addCatalog ? CatalogRecord::Status::Pending : CatalogRecord::Status::Unlisted;
    record.client = QString::fromLatin1(origin.address);
    record.uploaded = origin.time.isValid() ? origin.time.toUTC() : QDateTime::currentDateTimeUtc();

    // Mutable because each call writes its id into the closure's own copy of the record before
    // inserting it.
    return [=](const QString &id, const std::function<bool()> &rename, QString *error) mutable {
        QString reason;
        const std::unique_ptr<CatalogStore> store = CatalogStore::open(dataFolder, dbUrl, &reason);
        if (!store) {
            *error = QStringLiteral("the catalogue cannot be reached, try again in a minute");
            if (unavailable)
                *unavailable = true;
            return false;
        }
        record.id = id;
        if (!store->insert(record, rename)) {
            // Only a stall, when the caller passed `unavailable`, gets the try-again message; any
            // other refusal, or a stall with no flag to set, reads as the catalogue being unable
            // to keep the puzzle.
            if (store->stalled() && unavailable) {
                *unavailable = true;
                *error = QStringLiteral("the catalogue did not answer in time, try again in a "
                                        "minute");
            } else {
                *error = QStringLiteral("the catalogue cannot keep the puzzle");
            }
            return false;
        }
        return true;
    };
}

}
