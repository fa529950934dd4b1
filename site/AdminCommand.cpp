/*
 * Runs the kv-admin command line against the site's catalogue. run has parse check the arguments
 * into an Invocation, refuses a data folder without a www folder, opens the CatalogStore (SQLite
 * in the data folder or the --db URL) and hands off to one function per command. Every step
 * returns a process exit status, and Run carries the output and error streams they print to.
 * Deleting a puzzle takes both its catalogue record and its files, the record first.
 */
#include "AdminCommand.h"

#include "CatalogBackup.h"
#include "CatalogImport.h"
#include "CatalogStore.h"
#include "CommandLine.h"
#include "MakerName.h"
#include "MakerStore.h"
#include "ModeratorAccess.h"

#include <algorithm>
#include <optional>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

namespace AdminCommand {

namespace {

// Printed by CommandLine for --help; it documents the tab-separated line format that printRecords
// writes.
const char Usage[] = "Usage: kv-admin [--data DIR] [--db URL] COMMAND\n"
                     "Moderates the community site's catalogue.\n"
                     "\n"
                     "Commands:\n"
                     "  pending                      puzzles waiting for approval, oldest first\n"
                     "  approve ID                   lists the puzzle in the catalogue\n"
                     "  reject ID                    keeps it out of the catalogue (its address "
                     "still plays)\n"
                     "  delete ID                    removes the puzzle's files and its record\n"
                     "  list [--user NAME] [--tag TAG] every puzzle, newest first\n"
                     "  makers                       registered makers with their puzzle "
                     "counts\n"
                     "  rename-maker NAME NEW        gives a maker another name\n"
                     "  revoke-maker NAME            the maker's key stops counting; their "
                     "puzzles show as\n"
                     "                               a guest's\n"
                     "  set-moderator-password       reads a password for the moderation page "
                     "(/moderate)\n"
                     "                               from standard input\n"
                     "  setup                        makes or upgrades the catalogue and adds the "
                     "records of\n"
                     "                               published puzzles that have none (serve runs "
                     "it)\n"
                     "  export FILE                  writes every record, in every state, to FILE "
                     "(a backup)\n"
                     "  import FILE                  brings an export into an empty catalogue; "
                     "the puzzles'\n"
                     "                               folders must be in www/p/ already\n"
                     "\n"
                     "Options:\n"
                     "  --data DIR   the site's data folder (default "
                     "$XDG_DATA_HOME/pictavia-site)\n"
                     "  --db URL     postgresql://[USER[:PASSWORD]@]HOST[:PORT]/DATABASE, as "
                     "given to serve;\n"
                     "               default the SQLite file catalog.sqlite in the data folder\n"
                     "  --help       this text\n"
                     "  --version    the program's version\n"
                     "\n"
                     "Options take their value as --name=VALUE or --name VALUE; -- ends the "
                     "options.\n"
                     "\n"
                     "Each line of pending and list: ID, status, pieces, upload time (UTC), "
                     "adult or -, maker (or\n"
                     "guest), client address, the puzzle's address and tags, separated by tabs. "
                     "Control and\n"
                     "direction characters in them are shown as \\uXXXX.\n";

// Counted in UTF-16 code units, as QString::size gives them.
constexpr int MinPasswordLength = 10;

// Each message helper writes one line to the error stream and returns the exit status, so a caller
// can report and return in one statement.
struct Run
{
    QTextStream &out;
    QTextStream &err;

    // Wrong usage always ends with ExitUsage, along with a hint to read the help text.
    int usage(const QString &reason)
    {
        err << "kv-admin: " << reason << "\nTry 'kv-admin --help'.\n";
        return ExitUsage;
    }
    // One line whatever the reason holds: a database's message may run over several.
    int failed(const QString &reason, int status = ExitFailed)
    {
        // simplified folds newlines and runs of spaces into single spaces, so a multi-line
        // database error prints as one line.
        err << "kv-admin: " << reason.simplified() << '\n';
        return status;
    }
};

// Whether a character would change the terminal's line rather than show: controls, bidi and
// other format characters, line and paragraph separators.
bool isUnprintable(char32_t c)
{
    // Other_Surrogate is included because toUcs4 passes an unpaired surrogate through as its own
    // code point.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format
        || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
        || category == QChar::Other_Surrogate;
}

}

QString column(const QString &text)
{
    QString shown;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'\\')
            shown += QLatin1String("\\\\");
        else if (isUnprintable(c))
            shown += c > 0xFFFF ? QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'))
                                : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown;
}

namespace {

// Fields follow the order given in Usage. An empty maker shows as the guest name and an empty
// client as "-". The tags are joined before they are escaped, so the ", " between them stays as it
// is.
void printRecords(QTextStream &out, const std::vector<CatalogRecord> &records)
{
    for (const CatalogRecord &r : records) {
        out << r.id << '\t' << CatalogRecord::statusName(r.status) << '\t' << r.across << 'x'
            << r.down << '\t' << r.uploaded.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\t'
            << (r.adult ? "adult" : "-") << '\t'
            << (r.makerName.isEmpty() ? MakerName::guest() : column(r.makerName)) << '\t'
            << (r.client.isEmpty() ? QStringLiteral("-") : column(r.client)) << '\t' << r.pagePath()
            << '\t' << column(r.tags.join(QStringLiteral(", "))) << '\n';
    }
}

// Every record that matches, a batch at a time.
std::vector<CatalogRecord> everything(CatalogStore &store, CatalogFilter filter)
{
    // includeAdult is forced, so the listing shows every matching record. Pages are read until one
    // comes back short or the store reports an error. For example, 2500 matches take pages of
    // 1000, 1000 and 500, while exactly 2000 need a third, empty page to stop.
    constexpr int Batch = 1000;
    filter.includeAdult = true;
    std::vector<CatalogRecord> all;
    for (int offset = 0;; offset += Batch) {
        std::vector<CatalogRecord> part = store.list(filter, offset, Batch);
        all.insert(all.end(), part.begin(), part.end());
        if (int(part.size()) < Batch || !store.error().isEmpty())
            return all;
    }
}

}

QString defaultDataFolder()
{
    // Uses XDG_DATA_HOME, else HOME/.local/share. It returns empty when neither is set, and parse
    // then asks for --data.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() && !qEnvironmentVariableIsEmpty("HOME"))
        base = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
    return base.isEmpty() ? QString() : base + QStringLiteral("/pictavia-site");
}

// Takes a puzzle's meta file and its folder under www/p off the data folder. NothingThere means
// neither existed, and a meta file alone counts as Removed. error is written without a null check,
// so it must point to a string whenever this can fail.
Removal removePuzzleFiles(const QString &dataFolder, const QString &id, QString *error)
{
    const QDir data(dataFolder);
    const QString folder = data.filePath(QStringLiteral("www/p/") + id);
    const QString meta = data.filePath(QStringLiteral("meta/") + id + QStringLiteral(".ini"));
    const bool hadMeta = QFile::exists(meta);
    if (hadMeta && !QFile::remove(meta)) {
        *error = QStringLiteral("cannot remove %1").arg(meta);
        return Removal::Failed;
    }
    if (!QFileInfo(folder).isDir())
        return hadMeta ? Removal::Removed : Removal::NothingThere;
    // One rename takes the whole puzzle off the site; the slow part happens out of sight.
    const QString gone
        = data.filePath(QStringLiteral("staging/deleted-%1-%2")
                            .arg(id)
                            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    // The staging folder is created first because the rename does not create parents. The random
    // suffix keeps repeated deletions of one id from landing on the same name.
    QDir().mkpath(data.filePath(QStringLiteral("staging")));
    if (!QDir().rename(folder, gone)) {
        *error = QStringLiteral("cannot take %1 off the site").arg(folder);
        return Removal::Failed;
    }
    QDir(gone).removeRecursively();
    return Removal::Removed;
}

// Deleted is returned when either the record or the files existed, and NoSuchPuzzle only when both
// were absent. A record that is gone while its files cannot be removed still yields Failed.
Deletion deletePuzzle(CatalogStore &store, const QString &dataFolder, const QString &id,
                      QString *error)
{
    // The record goes first, so no list shows the puzzle once its files start to go.
    const CatalogStore::Change change = store.remove(id);
    if (change == CatalogStore::Change::Failed) {
        *error = store.error();
        return Deletion::Failed;
    }
    const Removal removal = removePuzzleFiles(dataFolder, id, error);
    if (removal == Removal::Failed)
        return Deletion::Failed;
    if (change == CatalogStore::Change::Missing && removal == Removal::NothingThere)
        return Deletion::NoSuchPuzzle;
    return Deletion::Deleted;
}

namespace {

// What the command line asked for, once it has been checked.
struct Invocation
{
    // Defaults to the XDG folder; --data overrides it, and an empty value here means no folder
    // could be found.
    QString data = defaultDataFolder();
    QString db;
    QString command;
    QString id;
    QString file; // of export and import
    // The words left after the command, kept only for the maker commands.
    QStringList words; // a maker command's names
    CatalogFilter filter;
};

// The commands about people (makers, the moderator) and the words each takes.
const std::pair<const char *, int> MakerCommands[] = {
    { "makers", 0 },
    { "rename-maker", 2 },
    { "revoke-maker", 1 },
    { "set-moderator-password", 0 },
};

// Matches the command exactly against the names in MakerCommands.
bool isMakerCommand(const QString &command)
{
    return std::any_of(std::begin(MakerCommands), std::end(MakerCommands),
                       [&](const auto &known) { return command == QLatin1String(known.first); });
}

// Answers a status only for wrong usage of a maker command. It returns nullopt both for a valid
// maker command and for any other command, and parse tells these apart with isMakerCommand.
// Example: "rename-maker alice" has one word where two are needed, so it fails with "needs a
// maker's name and the new name".
std::optional<int> parseMakerCommand(Run &r, const QString &command, const QStringList &words,
                                     Invocation *call)
{
    for (const auto &[name, count] : MakerCommands) {
        if (command != QLatin1String(name))
            continue;
        if (words.size() != count)
            return r.usage(count == 0 ? QStringLiteral("%1 takes no arguments").arg(command)
                                      : QStringLiteral("%1 needs %2")
                                            .arg(command,
                                                 count == 1 ? QStringLiteral("a maker's name")
                                                            : QStringLiteral("a maker's name and "
                                                                             "the new name")));
        // --user and --tag only filter list, so a maker command given either is refused.
        if (!call->filter.makerName.isEmpty() || !call->filter.tag.isEmpty())
            return r.usage(QStringLiteral("--user and --tag go with list"));
        if (call->data.isEmpty())
            return r.usage(QStringLiteral("no data folder: give --data DIR (HOME is not set)"));
        call->words = words;
    }
    return std::nullopt;
}

// Reads the arguments into `call`; answers an exit status when the run ends here (help, or
// wrong usage already reported).
std::optional<int> parse(const QStringList &arguments, Run &r, Invocation *call)
{
    CommandLine line(QStringLiteral("kv-admin"), QStringLiteral(PICTAVIA_VERSION),
                     QString::fromLatin1(Usage));
    // Each option maps to the field it fills, so a single loop declares them all and another reads
    // them back.
    const std::pair<const char *, QString *> valued[] = {
        { "data", &call->data },
        { "db", &call->db },
        { "user", &call->filter.makerName },
        { "tag", &call->filter.tag },
    };
    for (const auto &option : valued)
        line.addOption({ QString::fromLatin1(option.first) }, QStringLiteral("VALUE"));
    // parse has already answered --help, --version and malformed options when it returns a status.
    if (const std::optional<int> done = line.parse(arguments, r.out, r.err))
        return done;
    for (const auto &[name, value] : valued) {
        const QString option = QString::fromLatin1(name);
        if (!line.isSet(option))
            continue;
        *value = line.value(option);
        // An option given as --data= counts as set but empty, and is refused rather than taken as
        // the default.
        if (value->isEmpty())
            return r.usage(QStringLiteral("--%1 needs a value").arg(option));
    }
    QStringList words = line.positionalArguments();
    if (words.isEmpty())
        return r.usage(QStringLiteral("no command"));
    // The first positional word is the command, and the rest are its arguments.
    const QString command = call->command = words.takeFirst();
    if (const std::optional<int> done = parseMakerCommand(r, command, words, call))
        return *done;
    if (isMakerCommand(command))
        return std::nullopt;
    static const QStringList withId
        = { QStringLiteral("approve"), QStringLiteral("reject"), QStringLiteral("delete") };
    static const QStringList withoutId
        = { QStringLiteral("pending"), QStringLiteral("list"), QStringLiteral("setup") };
    static const QStringList withFile = { QStringLiteral("export"), QStringLiteral("import") };
    // Every command is recognised before its argument count is checked, so a typo reports "unknown
    // command" rather than a count error.
    if (!withId.contains(command) && !withoutId.contains(command) && !withFile.contains(command))
        return r.usage(QStringLiteral("unknown command %1").arg(command));
    if (withFile.contains(command) && words.size() != 1)
        return r.usage(QStringLiteral("%1 needs one file").arg(command));
    if (withId.contains(command) && words.size() != 1)
        return r.usage(QStringLiteral("%1 needs one puzzle id").arg(command));
    if (withoutId.contains(command) && !words.isEmpty())
        return r.usage(QStringLiteral("%1 takes no %2").arg(command, words.first()));
    if ((!call->filter.makerName.isEmpty() || !call->filter.tag.isEmpty())
        && command != QLatin1String("list"))
        return r.usage(QStringLiteral("--user and --tag go with list"));
    call->id = withId.contains(command) ? words.value(0) : QString();
    call->file = withFile.contains(command) ? words.value(0) : QString();
    // The id format is checked here, so no command reaches the store or builds a path from a
    // malformed id.
    if (withId.contains(command) && !CatalogRecord::isId(call->id))
        return r.usage(QStringLiteral("not a puzzle id: %1 (16 digits 0-9, a-f)").arg(call->id));
    if (call->data.isEmpty())
        return r.usage(QStringLiteral("no data folder: give --data DIR (HOME is not set)"));
    return std::nullopt;
}

// Fails, naming them, when puzzles of a backup have no folder in the data folder.
std::optional<int> refuseMissing(Run &r, const std::vector<TableRow> &rows,
                                 const QString &dataFolder, const QString &from)
{
    // Names at most ten puzzles. With 13 missing, the message lists ten and ends "and 3 more".
    const QStringList missing = CatalogBackup::missingPuzzles(rows, dataFolder);
    if (!missing.isEmpty()) {
        constexpr int Named = 10;
        QString names = missing.mid(0, Named).join(QStringLiteral(", "));
        if (missing.size() > Named)
            names += QStringLiteral(" and %1 more").arg(missing.size() - Named);
        return r.failed(QStringLiteral("%1 puzzles of %2 have no folder in %3/www/p: %4; copy "
                                       "their folders there, or delete their records from the "
                                       "old catalogue (kv-admin delete ID); nothing was imported")
                            .arg(missing.size())
                            .arg(from, QDir::cleanPath(dataFolder), names));
    }
    return std::nullopt;
}

// Brings the rows of a backup into the store, when it is empty and the backup's puzzles are
// all in the data folder. `from` names the backup in messages.
int restoreRows(Run &r, CatalogStore &store, const std::vector<TableRow> &rows,
                const QString &dataFolder, const QString &from)
{
    if (const std::optional<int> refused = refuseMissing(r, rows, dataFolder, from))
        return *refused;
    // NotEmpty returns ExitUsage: importing into a filled catalogue is the operator's mistake, not
    // a failure of the store.
    switch (store.restore(rows)) {
    case CatalogStore::Restore::NotEmpty:
        return r.failed(QStringLiteral("the catalogue already holds records; import only into "
                                       "an empty one"),
                        ExitUsage);
    case CatalogStore::Restore::Failed:
        return r.failed(store.error());
    case CatalogStore::Restore::Done:
        break;
    }
    // Runs after the bulk insert, once the new rows are in place.
    store.analyze();
    return ExitOk;
}

int exportCatalogue(Run &r, CatalogStore &store, const Invocation &call)
{
    QString error;
    // Gives the number of rows written, or a negative count with error set.
    const qint64 rows = CatalogBackup::exportTo(store, call.file, &error);
    if (rows < 0)
        return r.failed(error);
    r.out << "exported " << rows << " rows to " << call.file << '\n';
    return ExitOk;
}

int importCatalogue(Run &r, CatalogStore &store, const Invocation &call)
{
    QString error;
    const std::optional<std::vector<TableRow>> rows = CatalogBackup::read(call.file, &error);
    if (!rows)
        return r.failed(error);
    // Any failure, including an unlisted folder or a non-empty catalogue, has already been
    // reported by restoreRows.
    if (const int status = restoreRows(r, store, *rows, call.data, call.file); status != ExitOk)
        return status;
    r.out << "imported " << rows->size() << " rows from " << call.file << " ("
          << CatalogBackup::statesSummary(*rows) << ", states kept)\n";
    return ExitOk;
}

// A site moving to PostgreSQL: an empty PostgreSQL catalogue takes the records of the SQLite
// one in the data folder, in the states the operator gave them. The SQLite file stays as it was.
int moveFromSqlite(Run &r, CatalogStore &store, const Invocation &call)
{
    // Nothing to move unless the catalogue in use is PostgreSQL and a SQLite catalogue file exists
    // in the data folder.
    const QString sqlitePath = QDir(call.data).filePath(QStringLiteral("catalog.sqlite"));
    if (!store.isPostgres() || !QFileInfo(sqlitePath).isFile())
        return ExitOk;
    const std::optional<bool> empty = store.isEmpty();
    if (!empty)
        return r.failed(store.error());
    // A PostgreSQL catalogue that already holds records is left alone, so setup can run again
    // without importing twice.
    if (!*empty)
        return ExitOk;
    QString error;
    // An empty database URL opens the SQLite catalogue in the data folder.
    const std::unique_ptr<CatalogStore> sqlite = CatalogStore::open(call.data, {}, &error);
    if (!sqlite)
        return r.failed(error);
    std::vector<TableRow> rows;
    if (!sqlite->readAll([&](const TableRow &row) {
            rows.push_back(row);
            return true;
        }))
        return r.failed(sqlite->error());
    if (rows.empty())
        return ExitOk;
    if (const std::optional<int> refused = refuseMissing(r, rows, call.data, sqlitePath))
        return *refused;
    // A failed restore on a catalogue that another process has just filled is counted as done, and
    // the original error is dropped.
    if (store.restore(rows) != CatalogStore::Restore::Done) {
        const QString reason = store.error();
        // Another server sharing the data folder moved them first.
        if (store.isEmpty() == std::optional<bool>(false))
            return ExitOk;
        return r.failed(reason);
    }
    store.analyze();
    r.out << "moved the records of " << sqlitePath << " into the PostgreSQL catalogue with their "
          << "states (" << CatalogBackup::statesSummary(rows)
          << "); the SQLite file is left as it was\n";
    return ExitOk;
}

int setup(Run &r, CatalogStore &store, const Invocation &call)
{
    // Moving the records comes first, so the meta files then only add records for puzzles that the
    // moved catalogue lacks.
    if (const int moved = moveFromSqlite(r, store, call); moved != ExitOk)
        return moved;
    QString error;
    // Gives how many records were added, or a negative count on error; zero prints nothing.
    const int imported = CatalogImport::importMeta(store, call.data, &error);
    if (imported < 0)
        return r.failed(error);
    if (imported > 0)
        r.out << "added the records of " << imported
              << (imported == 1 ? " earlier puzzle" : " earlier puzzles")
              << "; those asked for the catalogue wait in pending\n";
    return ExitOk;
}

// pending ignores any ordering in the filter: it always shows pending records, oldest first. list
// keeps the --user and --tag filter.
int listing(Run &r, CatalogStore &store, CatalogFilter filter, bool pendingOnly)
{
    if (pendingOnly) {
        filter.status = CatalogRecord::Status::Pending;
        filter.oldestFirst = true;
    }
    const std::vector<CatalogRecord> records = everything(store, filter);
    // The error is checked after all pages are read, because everything stops at the first failing
    // page and returns what it gathered.
    if (!store.error().isEmpty())
        return r.failed(store.error());
    printRecords(r.out, records);
    return ExitOk;
}

int remove(Run &r, CatalogStore &store, const Invocation &call)
{
    QString error;
    const Deletion deletion = deletePuzzle(store, call.data, call.id, &error);
    if (deletion == Deletion::Failed)
        return r.failed(error);
    // NoSuchPuzzle is reported as a failure, so a script can tell a wrong id from a real deletion.
    if (deletion == Deletion::NoSuchPuzzle)
        return r.failed(QStringLiteral("no puzzle %1").arg(call.id));
    r.out << "deleted " << call.id << '\n';
    return ExitOk;
}

int setModeratorPassword(Run &r, CatalogStore &store, QTextStream &in)
{
    // From standard input, not the command line, where every user of the machine could see it.
    const QString password = in.readLine();
    // The length check runs before the store is touched; an empty line or end of input also fails
    // here.
    if (password.size() < MinPasswordLength)
        return r.failed(QStringLiteral("give a password of at least %1 characters on standard "
                                       "input")
                            .arg(MinPasswordLength));
    if (!ModeratorAccess(store).setPassword(password))
        return r.failed(store.error());
    r.out << "the moderation page now opens with that password too\n";
    return ExitOk;
}

int makers(Run &r, CatalogStore &store, const Invocation &call)
{
    // Works on the same store, so its failures are read from store.error().
    MakerStore makers(store);
    const QString &command = call.command;
    if (command == QLatin1String("makers")) {
        const std::vector<Maker> all = makers.all();
        if (!store.error().isEmpty())
            return r.failed(store.error());
        for (const Maker &maker : all)
            r.out << column(maker.name) << '\t' << maker.puzzles << '\t'
                  << maker.registered.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\n';
        return ExitOk;
    }
    const QString &name = call.words.at(0);
    MakerStore::Outcome outcome;
    QString newName;
    if (command == QLatin1String("rename-maker")) {
        QString problem;
        // The value that check returns is stored and printed, not the word as typed, so the stored
        // name is the one check gives back.
        const std::optional<QString> checked = MakerName::check(call.words.at(1), &problem);
        if (!checked)
            return r.failed(problem);
        newName = *checked;
        outcome = makers.rename(name, newName);
    } else {
        outcome = makers.revoke(name);
    }
    switch (outcome) {
    case MakerStore::Outcome::Done:
        break;
    case MakerStore::Outcome::Missing:
        return r.failed(QStringLiteral("no maker %1").arg(column(name)));
    case MakerStore::Outcome::NameTaken:
        return r.failed(QStringLiteral("the name %1 is taken").arg(column(newName)));
    // Any other outcome is reported with the store's own error.
    default:
        return r.failed(store.error());
    }
    // newName is set only on the rename path, so an empty one means the command was revoke-maker.
    if (newName.isEmpty())
        r.out << "revoked " << column(name) << '\n';
    else
        r.out << "renamed " << column(name) << " to " << column(newName) << '\n';
    return ExitOk;
}

int moderate(Run &r, CatalogStore &store, const QString &id, bool approve)
{
    // approve sets Approved; anything else sent here sets Rejected.
    const CatalogStore::Change change = store.setStatus(
        id, approve ? CatalogRecord::Status::Approved : CatalogRecord::Status::Rejected);
    if (change == CatalogStore::Change::Failed)
        return r.failed(store.error());
    if (change == CatalogStore::Change::Missing)
        return r.failed(QStringLiteral("no puzzle %1").arg(id));
    r.out << (approve ? "approved " : "rejected ") << id << '\n';
    return ExitOk;
}

}

// in may be null, in which case the password is read from the process's standard input. Commands
// are matched in turn; parse admits only known commands, so whatever reaches the end is approve or
// reject.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err, QTextStream *in)
{
    Run r { out, err };
    Invocation call;
    if (const std::optional<int> done = parse(arguments, r, &call))
        return *done;
    // A mistyped folder must not become a new, empty site.
    if (!QFileInfo(QDir(call.data).filePath(QStringLiteral("www"))).isDir()) {
        err << "kv-admin: " << call.data
            << " holds no site (no www folder); give the data folder serve uses\n";
        return ExitUsage;
    }
    QString error;
    // Opened only after the www check, so the catalogue file is never created in a folder that
    // holds no site.
    const std::unique_ptr<CatalogStore> store = CatalogStore::open(call.data, call.db, &error);
    if (!store)
        return r.failed(error);
    const QString &command = call.command;
    if (command == QLatin1String("setup"))
        return setup(r, *store, call);
    if (command == QLatin1String("pending") || command == QLatin1String("list"))
        return listing(r, *store, call.filter, command == QLatin1String("pending"));
    if (command == QLatin1String("delete"))
        return remove(r, *store, call);
    if (command == QLatin1String("export"))
        return exportCatalogue(r, *store, call);
    if (command == QLatin1String("import"))
        return importCatalogue(r, *store, call);
    if (command == QLatin1String("set-moderator-password")) {
        // Standard input is wrapped only when it is needed and no stream was given.
        QTextStream standardInput(stdin);
        return setModeratorPassword(r, *store, in ? *in : standardInput);
    }
    if (isMakerCommand(command))
        return makers(r, *store, call);
    return moderate(r, *store, call.id, command == QLatin1String("approve"));
}

}
