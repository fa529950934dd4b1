#pragma once

#include <QString>
#include <QStringList>

class CatalogStore;
class QTextStream;

// The operator's command line over a site's catalogue and files (the program kv-admin):
//   kv-admin [--data DIR] [--db URL] pending | approve ID | reject ID | delete ID
//            | list [--user NAME] [--tag TAG] | makers | rename-maker NAME NEW
//            | revoke-maker NAME | set-moderator-password | setup | --help | --version
// Results go to `out`, one line each; a failure is one line "kv-admin: reason" on `err`.
// Answers the exit status: 0 done, 1 failed (no such puzzle, no database), 2 wrong usage.
namespace AdminCommand {

enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// `in` gives what a command reads (a password); standard input when none.
int run(const QStringList &args, QTextStream &out, QTextStream &err, QTextStream *in = nullptr);

// A text users typed, as one tab-separated column that shows as it is: backslash, control,
// bidi and other format characters written as \\, \uXXXX or \UXXXXXXXX.
QString column(const QString &text);

// The data folder used without --data: $XDG_DATA_HOME/pictavia-site, or that under
// ~/.local/share; empty when neither variable is set.
QString defaultDataFolder();

enum class Removal { Removed, NothingThere, Failed };
// Takes a published puzzle's folder (www/p/ID) out of the document root at once, then removes
// it and its meta file; `error` says why when it failed.
Removal removePuzzleFiles(const QString &dataFolder, const QString &id, QString *error);

enum class Deletion { Deleted, NoSuchPuzzle, Failed };
// Deletes a puzzle everywhere at once: its record first, so no list shows it once its files
// start to go, then its files. The one way a puzzle is deleted, by the operator or its maker.
Deletion deletePuzzle(CatalogStore &store, const QString &dataFolder, const QString &id,
                      QString *error);

}
