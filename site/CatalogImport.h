#pragma once

#include "CatalogRecord.h"

#include <optional>

#include <QByteArray>
#include <QString>

class CatalogStore;

// Records of puzzles published before the catalogue existed, or whose receiver stopped before
// their record was kept: each meta/<id>.ini whose puzzle folder www/p/<id>/ is there becomes a
// record. Puzzles that asked for the catalogue wait for
// the operator (pending), the others are unlisted; none is listed before it is approved.
namespace CatalogImport {

// The record that a meta file's text describes; nothing when it lacks a usable size.
// `puzzleFolder` names the preview; `fallbackTime` stands in for an upload time the file lacks.
std::optional<CatalogRecord> fromMeta(const QString &id, const QByteArray &metaText,
                                      const QString &puzzleFolder, const QDateTime &fallbackTime);

// Imports the site's meta files into the store. The first run (for each catalogue) reads them
// all; later runs only those that arrived since the run before, which a receiver stopped between
// publishing a puzzle and keeping its record leaves for the site's next start. Puzzles that
// have a record keep it. Answers the number of records added, or -1 with `error` set.
int importMeta(CatalogStore &store, const QString &dataFolder, QString *error);

// Adds the record of one published puzzle from its meta file, unless it has one: what a
// receiver stopped between publishing and keeping the record left. False with `error` set when
// the record cannot be added.
bool importOne(CatalogStore &store, const QString &dataFolder, const QString &id, QString *error);

}
