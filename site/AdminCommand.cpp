#include "AdminCommand.h"

#include "CatalogImport.h"
#include "CatalogStore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTextStream>

namespace AdminCommand {

namespace {

const char Usage[] = "Usage: kv-admin [--data DIR] [--db URL] COMMAND\n"
                     "Moderates the community site's catalogue.\n"
                     "\n"
                     "Commands:\n"
                     "  pending                      puzzles waiting for approval, oldest first\n"
                     "  approve ID                   lists the puzzle in the catalogue\n"
                     "  reject ID                    keeps it out of the catalogue (its address "
                     "still plays)\n"
                     "  delete ID                    removes the puzzle's files and its record\n"
                     "  list [--user ID] [--tag TAG] every puzzle, newest first\n"
                     "  setup                        makes or upgrades the catalogue and adds the "
                     "records of\n"
                     "                               published puzzles that have none (serve runs "
                     "it)\n"
                     "\n"
                     "Options:\n"
                     "  --data DIR   the site's data folder (default "
                     "$XDG_DATA_HOME/pictavia-site)\n"
                     "  --db URL     postgresql://[USER[:PASSWORD]@]HOST[:PORT]/DATABASE, as "
                     "given to serve;\n"
                     "               default the SQLite file catalog.sqlite in the data folder\n"
                     "  --help       this text\n"
                     "\n"
                     "Each line of pending and list: ID, status, pieces, upload time (UTC), "
                     "adult or -, user id, tags,\n"
                     "separated by tabs.\n";

struct Run
{
    QTextStream &out;
    QTextStream &err;

    int usage(const QString &reason)
    {
        err << "kv-admin: " << reason << "\nTry 'kv-admin --help'.\n";
        return ExitUsage;
    }
    int failed(const QString &reason)
    {
        err << "kv-admin: " << reason << '\n';
        return ExitFailed;
    }
};

// A text for one tab-separated column: no tabs or line breaks of its own.
QString column(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return text;
}

void printRecords(QTextStream &out, const std::vector<CatalogRecord> &records)
{
    for (const CatalogRecord &r : records) {
        out << r.id << '\t' << CatalogRecord::statusName(r.status) << '\t' << r.across << 'x'
            << r.down << '\t' << r.uploaded.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\t'
            << (r.adult ? "adult" : "-") << '\t' << column(r.userId) << '\t'
            << column(r.tags.join(QStringLiteral(", "))) << '\n';
    }
}

// Every record that matches, a batch at a time.
std::vector<CatalogRecord> everything(CatalogStore &store, CatalogFilter filter)
{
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
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() && !qEnvironmentVariableIsEmpty("HOME"))
        base = qEnvironmentVariable("HOME") + QStringLiteral("/.local/share");
    return base.isEmpty() ? QString() : base + QStringLiteral("/pictavia-site");
}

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
    QDir().mkpath(data.filePath(QStringLiteral("staging")));
    if (!QDir().rename(folder, gone)) {
        *error = QStringLiteral("cannot take %1 off the site").arg(folder);
        return Removal::Failed;
    }
    QDir(gone).removeRecursively();
    return Removal::Removed;
}

int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    Run r { out, err };
    QStringList args = arguments;
    QString data = defaultDataFolder();
    QString db;
    CatalogFilter filter;
    QStringList words;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            out << Usage;
            return ExitOk;
        }
        QString *value = arg == QLatin1String("--data") ? &data
            : arg == QLatin1String("--db")              ? &db
            : arg == QLatin1String("--user")            ? &filter.userId
            : arg == QLatin1String("--tag")             ? &filter.tag
                                                        : nullptr;
        if (value) {
            if (args.isEmpty() || args.first().isEmpty())
                return r.usage(QStringLiteral("%1 needs a value").arg(arg));
            *value = args.takeFirst();
        } else if (arg.startsWith(QLatin1Char('-'))) {
            return r.usage(QStringLiteral("unknown option %1").arg(arg));
        } else {
            words << arg;
        }
    }
    if (words.isEmpty())
        return r.usage(QStringLiteral("no command"));
    const QString command = words.takeFirst();
    static const QStringList withId
        = { QStringLiteral("approve"), QStringLiteral("reject"), QStringLiteral("delete") };
    static const QStringList withoutId
        = { QStringLiteral("pending"), QStringLiteral("list"), QStringLiteral("setup") };
    if (!withId.contains(command) && !withoutId.contains(command))
        return r.usage(QStringLiteral("unknown command %1").arg(command));
    if (withId.contains(command) && words.size() != 1)
        return r.usage(QStringLiteral("%1 needs one puzzle id").arg(command));
    if (withoutId.contains(command) && !words.isEmpty())
        return r.usage(QStringLiteral("%1 takes no %2").arg(command, words.first()));
    if ((!filter.userId.isEmpty() || !filter.tag.isEmpty()) && command != QLatin1String("list"))
        return r.usage(QStringLiteral("--user and --tag go with list"));
    const QString id = words.value(0);
    if (withId.contains(command) && !CatalogRecord::isId(id))
        return r.usage(QStringLiteral("not a puzzle id: %1 (16 digits 0-9, a-f)").arg(id));
    if (data.isEmpty())
        return r.usage(QStringLiteral("no data folder: give --data DIR (HOME is not set)"));

    QString error;
    const std::unique_ptr<CatalogStore> store = CatalogStore::open(data, db, &error);
    if (!store)
        return r.failed(error);

    if (command == QLatin1String("setup")) {
        const int imported = CatalogImport::importMeta(*store, data, &error);
        if (imported < 0)
            return r.failed(error);
        if (imported > 0)
            out << "added the records of " << imported
                << (imported == 1 ? " earlier puzzle" : " earlier puzzles")
                << "; those asked for the catalogue wait in pending\n";
        return ExitOk;
    }
    if (command == QLatin1String("pending") || command == QLatin1String("list")) {
        if (command == QLatin1String("pending")) {
            filter.status = CatalogRecord::Status::Pending;
            filter.oldestFirst = true;
        }
        const std::vector<CatalogRecord> records = everything(*store, filter);
        if (!store->error().isEmpty())
            return r.failed(store->error());
        printRecords(out, records);
        return ExitOk;
    }
    if (command == QLatin1String("delete")) {
        // The record goes first, so no list shows the puzzle once its files start to go.
        const CatalogStore::Change change = store->remove(id);
        if (change == CatalogStore::Change::Failed)
            return r.failed(store->error());
        const Removal removal = removePuzzleFiles(data, id, &error);
        if (removal == Removal::Failed)
            return r.failed(error);
        if (change == CatalogStore::Change::Missing && removal == Removal::NothingThere)
            return r.failed(QStringLiteral("no puzzle %1").arg(id));
        out << "deleted " << id << '\n';
        return ExitOk;
    }
    const bool approve = command == QLatin1String("approve");
    const CatalogStore::Change change = store->setStatus(
        id, approve ? CatalogRecord::Status::Approved : CatalogRecord::Status::Rejected);
    if (change == CatalogStore::Change::Failed)
        return r.failed(store->error());
    if (change == CatalogStore::Change::Missing)
        return r.failed(QStringLiteral("no puzzle %1").arg(id));
    out << (approve ? "approved " : "rejected ") << id << '\n';
    return ExitOk;
}

}
