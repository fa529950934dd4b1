#pragma once

#include "CatalogRecord.h"

#include <optional>

#include <QByteArray>
#include <QString>

class CatalogStore;

// Records of puzzles published before the catalogue existed: each meta/<id>.ini whose puzzle
// folder www/p/<id>/ is there becomes a record. Puzzles that asked for the catalogue wait for
// the operator (pending), the others are unlisted; none is listed before it is approved.
namespace CatalogImport {

// The record that a meta file's text describes; nothing when it lacks a usable size.
// `puzzleFolder` names the preview; `fallbackTime` stands in for an upload time the file lacks.
std::optional<CatalogRecord> fromMeta(const QString &id, const QByteArray &metaText,
                                      const QString &puzzleFolder, const QDateTime &fallbackTime);

// Imports the site's meta files into the store, once per catalogue: the store remembers that
// it was done. Answers the number of records added, or -1 with `error` set.
int importOnce(CatalogStore &store, const QString &dataFolder, QString *error);

}
