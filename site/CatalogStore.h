#pragma once

#include "CatalogRecord.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class SocketDeadline;

// Which puzzles a listing wants. Empty texts do not filter; all given filters must hold.
struct CatalogFilter
{
    std::optional<CatalogRecord::Status> status;
    QString tag; // compared by CatalogRecord::tagKey
    QString makerName; // a registered maker's puzzles, by MakerName::key
    QString makerKey; // the puzzles uploaded with that key hash
    QStringList words; // each must occur in one of the puzzle's tags, case folded
    bool includeAdult = false;
    bool oldestFirst = false;
};

// One row of one of the site's tables, by column name, as a backup carries it.
struct TableRow
{
    QString table;
    QVariantMap values;
};

struct TagCount
{
    QString tag; // one spelling of the tag as users typed it
    int puzzles = 0;
};

// The catalogue's records in a database through Qt SQL: an SQLite file by default, PostgreSQL
// when several web servers share one catalogue. Both run the same statements; the schema is made
// on first use and its version kept in the table catalog_facts.
//
// Every call answers false (or nothing) on a database failure and puts the reason in `error()`;
// a failed change leaves the records as they were. One object serves one thread.
//
// No call waits on the database for long: connecting, each statement and each wait for a lock
// end after `WaitSeconds` (PostgreSQL: connect_timeout, statement_timeout, lock_timeout, and a
// deadline on the connection's socket for a server that has stopped answering at all). A call
// that ran out fails with `stalled()` true, and the store is then unusable: open a new one. An
// SQLite writer waits up to `SqliteBusySeconds` for the other writers; readers do not wait.
class CatalogStore
{
public:
    static constexpr int SchemaVersion = 4;
    static constexpr int WaitSeconds = 5;
    static constexpr int SqliteBusySeconds = 15;

    enum class Change { Done, Missing, Failed };
    enum class Restore { Done, NotEmpty, Failed };

    // The site's own tables, parents before the tables that refer to them. Backups, restores
    // and the statistics go through this list: a new table is included by adding it here.
    static const QStringList &siteTables();

    // `dbUrl` "postgresql://[user[:password]@][host][:port]/database[?host=/socket/folder]", or
    // empty for the SQLite file "catalog.sqlite" in `dataFolder`. Nothing with `error` set when
    // the database cannot be reached, is made by a newer version, or the URL is unusable.
    static std::unique_ptr<CatalogStore> open(const QString &dataFolder, const QString &dbUrl,
                                              QString *error);
    ~CatalogStore();
    CatalogStore(const CatalogStore &) = delete;
    CatalogStore &operator=(const CatalogStore &) = delete;

    // Adds the record and runs `publish` (which makes the puzzle's files visible) inside one
    // transaction, so that no reader sees the record before `publish` has succeeded. When
    // `publish` answers false, or the record cannot be kept, nothing is added; `publish` must then
    // have left no files visible (or undo them when this answers false after it succeeded).
    bool insert(const CatalogRecord &record, const std::function<bool()> &publish = {});
    // Adds many records in one transaction: all of them, or none when one cannot be added.
    bool insertAll(const std::vector<CatalogRecord> &records);
    // Brings the statistics of the site's tables up to date, after many records came at once.
    bool analyze();

    // Every row of the site's tables from one consistent snapshot (one read transaction), table
    // by table in the order of `siteTables`; stops and answers false when `each` does.
    bool readAll(const std::function<bool(const TableRow &row)> &each);
    // Whether the site's tables hold no row; nothing with error() set when it cannot be read.
    std::optional<bool> isEmpty();
    // Adds the rows of a backup in one transaction, when the site's tables are empty: all of
    // them, or none. Tables and columns the catalogue does not have are refused.
    Restore restore(const std::vector<TableRow> &rows);

    std::optional<CatalogRecord> record(const QString &id);
    Change setStatus(const QString &id, CatalogRecord::Status status);
    Change remove(const QString &id);

    // `limit` records after skipping `offset`, newest first unless the filter says otherwise;
    // nothing and error() set on failure (an empty list with error() empty is just empty).
    std::vector<CatalogRecord> list(const CatalogFilter &filter, int offset, int limit);
    std::vector<TagCount> tagCounts(bool includeAdult);
    // How many puzzles each status has (statuses without any are left out); nothing with
    // error() set on failure.
    std::optional<std::vector<std::pair<QString, qint64>>> statusCounts();

    // A fact kept with the catalogue, such as whether earlier uploads were imported.
    QString fact(const QString &name);
    bool setFact(const QString &name, const QString &value);

    bool isPostgres() const;
    QString error() const { return m_error; }
    // Whether a call failed because the database did not answer in time.
    bool stalled() const;

private:
    // The makers live in the same database and transactions.
    friend class MakerStore;

    explicit CatalogStore(const QString &connectionName);
    bool prepareSchema();
    bool fail(const QString &what, const QString &detail);
    bool rollbackAndFail(const QString &what, const QString &detail);
    // Starts a transaction that writes.
    bool beginWrite();
    // Moves the tag counts of puzzle `id` by `delta` when it is listed; in the caller's
    // transaction, before a change of its status or its removal.
    bool countTags(const QString &id, int delta);
    QSqlDatabase db() const;

    QString m_connection;
    QString m_error;
    std::unique_ptr<SocketDeadline> m_deadline; // PostgreSQL only
};
