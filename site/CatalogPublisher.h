#pragma once

#include "UploadStore.h"

#include <QString>

// Records each upload in the catalogue as it is published: the record (pending when the user
// asked for the catalogue, unlisted otherwise) is added in the same transaction as the rename
// that makes the puzzle's files visible, so no list shows a puzzle before its files are there
// and no published puzzle lacks its record.
namespace CatalogPublisher {

// The step for UploadStore::setPublishStep; `dbUrl` as CatalogStore::open takes it, `origin` the
// upload's time and sender. `unavailable`, when given, is set when the catalogue could not be
// reached or did not answer in time (worth trying again later).
UploadStore::PublishStep step(const QString &dataFolder, const QString &dbUrl,
                              const CheckedUpload &upload, const UploadStore::Origin &origin,
                              bool *unavailable = nullptr);

// The step for UploadStore::setRecoverStep: adds the record of a puzzle whose receiver was
// stopped part way, from its meta file, when the catalogue has none.
UploadStore::RecoverStep recover(const QString &dataFolder, const QString &dbUrl);

}
