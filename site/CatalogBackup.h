#pragma once

#include "CatalogStore.h"

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

// A backup of a catalogue as one file of JSON lines: a first line naming the format and the
// tables, one line per row ({"table": NAME, "row": {COLUMN: VALUE...}}), and a last line with
// the count of rows, so that a file cut short is told from a whole one. Records of every state
// come back as they were; the puzzles' files (www/p/, meta/) are copied beside it.
namespace CatalogBackup {

// Writes every row of the store's site tables, from one snapshot, into `path` atomically (a
// failure leaves any earlier file as it was). Answers the rows written, or -1 with `error` set.
qint64 exportTo(CatalogStore &store, const QString &path, QString *error);

// The rows of a backup file; nothing with `error` set when it is not a whole backup.
std::optional<std::vector<TableRow>> read(const QString &path, QString *error);

// The ids of the backup's puzzles whose folder www/p/<id>/ is not in `dataFolder`.
QStringList missingPuzzles(const std::vector<TableRow> &rows, const QString &dataFolder);

// How many puzzles of each state the rows hold, as "3 approved, 1 pending".
QString statesSummary(const std::vector<TableRow> &rows);

}
