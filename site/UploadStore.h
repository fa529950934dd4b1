#pragma once

#include "UploadCheck.h"

#include <functional>

#include <QString>

// The community site's files under one data folder:
//   www/             the document root the web server serves ("register.html", "p/")
//   www/p/<id>/      one folder per published puzzle: "puzzle.htm", the preview, the pieces
//   meta/<id>.ini    the catalogue facts of that puzzle (not served)
//   staging/         uploads being written
// An upload is written whole into staging/<id>/ and only then moved to www/p/<id>/ in one
// rename, so the document root never holds a partial puzzle; on any failure the staging folder
// is removed and nothing else has changed.
class UploadStore
{
public:
    explicit UploadStore(const QString &dataFolder);

    // The last move of a store, given the new id and the rename that publishes the staged
    // folder: it runs the rename (with whatever must happen together with it) and answers
    // whether all of it succeeded, with `error` set when not.
    using PublishStep = std::function<bool(const QString &id, const std::function<bool()> &rename,
                                           QString *error)>;

    // Stores the upload under a new random id and answers it; empty with `error` set on failure.
    // Without `publish` the staged folder is simply renamed into place.
    QString store(const CheckedUpload &upload, QString *error,
                  const PublishStep &publish = {}) const;

    // The path part of a published page's address.
    static QString pagePath(const QString &id);
    QString documentRoot() const;

private:
    QString m_data;
};
