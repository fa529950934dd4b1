#include "CatalogStore.h"

#include "MakerName.h"
#include "SocketDeadline.h"

#include <algorithm>
#include <array>
#include <libpq-fe.h>

#include <QAtomicInt>
#include <QDir>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

namespace {

// Attempts at making the schema while another process may be making it too.
constexpr int SchemaAttempts = 5;

const char *const RecordColumns = "p.id, p.maker_key, p.tags, p.picture_id, p.pieces_across, "
                                  "p.pieces_down, p.preview, p.adult, p.status, p.uploaded, "
                                  "p.client, m.name";
// The maker's name comes with each record, for a key the site issued and has not revoked.
const char *const MakerJoin = " LEFT JOIN makers m ON m.key_hash = p.maker_key";

// Each step takes the schema from the version before it to its own number; steps are never
// edited once shipped, only added.
const std::vector<std::vector<const char *>> SchemaSteps = {
    {
        "CREATE TABLE puzzles ("
        " id VARCHAR(16) PRIMARY KEY,"
        " user_id TEXT NOT NULL,"
        " tags TEXT NOT NULL,"
        " picture_id VARCHAR(32) NOT NULL,"
        " pieces_across SMALLINT NOT NULL,"
        " pieces_down SMALLINT NOT NULL,"
        " preview TEXT NOT NULL,"
        " adult SMALLINT NOT NULL,"
        " status VARCHAR(16) NOT NULL,"
        " uploaded BIGINT NOT NULL,"
        " client TEXT NOT NULL)",
        "CREATE INDEX puzzles_by_status ON puzzles (status, uploaded, id)",
        "CREATE INDEX puzzles_by_user ON puzzles (user_id, uploaded, id)",
        // One row per tag of a puzzle. The puzzle's status, adult flag and upload time are
        // repeated here (and changed together with the puzzle's), so that a tag's newest listed
        // puzzles and the count of every tag come from an index alone.
        "CREATE TABLE puzzle_tags ("
        " puzzle_id VARCHAR(16) NOT NULL REFERENCES puzzles (id) ON DELETE CASCADE,"
        " tag_key TEXT NOT NULL,"
        " tag TEXT NOT NULL,"
        " status VARCHAR(16) NOT NULL,"
        " adult SMALLINT NOT NULL,"
        " uploaded BIGINT NOT NULL,"
        " PRIMARY KEY (puzzle_id, tag_key))",
        "CREATE INDEX puzzle_tags_by_key ON puzzle_tags (tag_key, status, uploaded, puzzle_id)",
        "CREATE INDEX puzzle_tags_counted ON puzzle_tags (status, tag_key, adult, tag)",
    },
    {
        // The listed puzzles of each tag, kept in the transactions that list, unlist or remove
        // a puzzle, so that the tag list reads one row per tag instead of every tag row.
        "CREATE TABLE tag_counts ("
        " tag_key TEXT NOT NULL,"
        " adult SMALLINT NOT NULL,"
        " tag TEXT NOT NULL,"
        " puzzles INTEGER NOT NULL,"
        " PRIMARY KEY (tag_key, adult))",
        "INSERT INTO tag_counts (tag_key, adult, tag, puzzles)"
        " SELECT tag_key, adult, MIN(tag), COUNT(*) FROM puzzle_tags"
        " WHERE status = 'approved' GROUP BY tag_key, adult",
        // The search's index of tag words by their parts (trigrams): see searchSteps.
        "",
    },
    {
        // Makers: a name and the SHA-256 of the key the site issued them. A puzzle carries the
        // hash of the user id it came with; user_id keeps what earlier uploads typed, never
        // shown, as nothing proves whose it was.
        "ALTER TABLE puzzles ADD COLUMN maker_key VARCHAR(64) NOT NULL DEFAULT ''",
        "CREATE INDEX puzzles_by_maker ON puzzles (maker_key, uploaded, id)",
        "CREATE TABLE makers ("
        " key_hash VARCHAR(64) PRIMARY KEY,"
        " name TEXT NOT NULL,"
        " name_key TEXT NOT NULL UNIQUE,"
        " registered BIGINT NOT NULL)",
        // Recent registrations by client address, for the limit per hour.
        "CREATE TABLE registrations ("
        " client TEXT NOT NULL,"
        " registered BIGINT NOT NULL)",
        "CREATE INDEX registrations_by_client ON registrations (client, registered)",
    },
    {
        // Each tag row carries the keys of all its puzzle's tags, so that a search led by one
        // tag tests its other words on the index it walks instead of looking up each puzzle's
        // tags; the flag joins the index, which then answers a tag page alone too.
        "ALTER TABLE puzzle_tags ADD COLUMN puzzle_tag_keys TEXT NOT NULL DEFAULT ''",
        "",
        "CREATE INDEX puzzle_tags_newest ON puzzle_tags (tag_key, status, uploaded, puzzle_id, "
        "adult, puzzle_tag_keys)",
        "DROP INDEX puzzle_tags_by_key",
    },
};

std::vector<const char *> searchSteps(bool postgres);

// Fills puzzle_tag_keys of every tag row from the puzzle's tag rows: the keys joined by ",",
// which no key holds (tags are split at commas).
const char *fillPuzzleTagKeys(bool postgres)
{
    return postgres ? "UPDATE puzzle_tags t SET puzzle_tag_keys = k.keys FROM (SELECT puzzle_id, "
                      "string_agg(tag_key, ',') AS keys FROM puzzle_tags GROUP BY puzzle_id) k "
                      "WHERE k.puzzle_id = t.puzzle_id"
                    : "UPDATE puzzle_tags SET puzzle_tag_keys = (SELECT group_concat(w.tag_key, "
                      "',') FROM puzzle_tags w WHERE w.puzzle_id = puzzle_tags.puzzle_id)";
}

// The statements that stand for "" in a step: what each database does its own way. A statement
// beginning "?" may fail (PostgreSQL's trigram extension may not be allowed to this user); the
// search then reads every tag row, as before.
std::vector<const char *> databaseSteps(int step, bool postgres)
{
    if (step == 3) {
        // A large catalogue's rows take longer than a page may.
        if (postgres)
            return { "SET LOCAL statement_timeout = 0", fillPuzzleTagKeys(true) };
        return { fillPuzzleTagKeys(false) };
    }
    return searchSteps(postgres);
}

// The search index, which each database makes its own way.
std::vector<const char *> searchSteps(bool postgres)
{
    if (postgres)
        return { "?CREATE EXTENSION IF NOT EXISTS pg_trgm",
                 "?CREATE INDEX puzzle_tags_trigrams ON puzzle_tags USING gin (tag_key "
                 "gin_trgm_ops)" };
    return { "CREATE VIRTUAL TABLE tag_search USING fts5(tag_key, content='puzzle_tags', "
             "content_rowid='rowid', tokenize='trigram')",
             "CREATE TRIGGER tag_search_added AFTER INSERT ON puzzle_tags BEGIN"
             " INSERT INTO tag_search (rowid, tag_key) VALUES (new.rowid, new.tag_key); END",
             "CREATE TRIGGER tag_search_removed AFTER DELETE ON puzzle_tags BEGIN"
             " INSERT INTO tag_search (tag_search, rowid, tag_key)"
             " VALUES ('delete', old.rowid, old.tag_key); END",
             "INSERT INTO tag_search (tag_search) VALUES ('rebuild')" };
}

// Whether a word can be looked up in the search index: the trigram index needs three
// characters, and LIKE's wildcards in the word itself are matched the slow way.
bool indexedWord(const QString &word)
{
    return word.size() >= 3 && !word.contains(QLatin1Char('%')) && !word.contains(QLatin1Char('_'))
        && !word.contains(QLatin1Char('\\')) && !word.contains(QLatin1Char('!'));
}

QString newConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("catalog-%1").arg(counter.fetchAndAddRelaxed(1));
}

// "a%b_c!" as a LIKE pattern that finds it anywhere, with "!" as the escape character.
QString containsPattern(const QString &word)
{
    QString escaped;
    for (const QChar c : word) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('!'))
            escaped += QLatin1Char('!');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Puzzles per tag row when the catalogue cannot say: the tag counts are kept per tag.
constexpr double TagsPerPuzzle = 2.5;

// Which of the search's words (tag keys) to gather through the search index before the newest
// puzzles are walked, or -1 to walk them testing every word. Walking stops once `wanted` puzzles
// hold every word, so it reads about `wanted` divided by the share of puzzles that do; gathering
// reads every puzzle whose tags hold the word. The shares come from the tag counts (listed
// puzzles only, which is what the public pages search).
int wordToGatherFirst(QSqlDatabase db, const QStringList &keys, int wanted)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN tag_key LIKE ? ESCAPE '!' THEN "
                                 "puzzles ELSE 0 END), 0), COALESCE(SUM(puzzles), 0) FROM "
                                 "tag_counts"));
    double walked = wanted;
    int best = -1;
    double bestCount = 0;
    for (int i = 0; i < keys.size(); ++i) {
        query.addBindValue(containsPattern(keys[i]));
        if (!query.exec() || !query.next())
            return -1;
        const double count = query.value(0).toDouble();
        const double tagRows = query.value(1).toDouble();
        query.finish();
        if (tagRows <= 0)
            return -1;
        walked /= std::clamp(count * TagsPerPuzzle / tagRows, 1e-9, 1.0);
        if (indexedWord(keys[i]) && (best < 0 || count < bestCount)) {
            best = i;
            bestCount = count;
        }
    }
    return best >= 0 && bestCount < walked ? best : -1;
}

// At most this many tags may drive a search (one index range each); a word found in more is
// searched the general way.
constexpr int MaxDrivingTags = 64;

// The listed tags (keys) that hold a word, and the listed puzzles each tag has, from the tag
// counts; nothing when they cannot be read.
struct WordTags
{
    QStringList keys;
    std::vector<double> puzzles;
    double total = 0;
};

std::optional<WordTags> listedTagsHolding(QSqlDatabase db, const QString &key, bool includeAdult)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT tag_key, SUM(puzzles) FROM tag_counts WHERE tag_key LIKE ? "
                       "ESCAPE '!'%1 GROUP BY tag_key")
            .arg(includeAdult ? QString() : QStringLiteral(" AND adult = 0")));
    query.addBindValue(containsPattern(key));
    if (!query.exec())
        return std::nullopt;
    WordTags tags;
    while (query.next()) {
        tags.keys << query.value(0).toString();
        tags.puzzles.push_back(query.value(1).toDouble());
        tags.total += tags.puzzles.back();
    }
    return tags;
}

// How a search of listed puzzles for words (tag keys) is answered: `nothing` when a word is in
// no listed tag; else through the tags that hold word `driver`, when reading each of those tags'
// newest puzzles (and stopping at `wanted` that hold the other words) reads fewer rows than
// walking the newest puzzles; else -1 for the general way.
struct TagDrivenSearch
{
    bool nothing = false;
    int driver = -1;
    QStringList driverKeys;
};

std::optional<TagDrivenSearch> planTagDrivenSearch(QSqlDatabase db, const QStringList &keys,
                                                   bool includeAdult, int wanted)
{
    std::vector<WordTags> words;
    for (const QString &key : keys) {
        std::optional<WordTags> tags = listedTagsHolding(db, key, includeAdult);
        if (!tags)
            return std::nullopt;
        if (tags->keys.isEmpty())
            return TagDrivenSearch { true, -1, {} };
        words.push_back(std::move(*tags));
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT COALESCE(SUM(puzzles), 0) FROM tag_counts")
                    + (includeAdult ? QString() : QStringLiteral(" WHERE adult = 0")))
        || !query.next())
        return std::nullopt;
    const double listed = query.value(0).toDouble() / TagsPerPuzzle;
    if (listed <= 0)
        return TagDrivenSearch { true, -1, {} };
    const auto share
        = [&](const WordTags &word) { return std::clamp(word.total / listed, 1e-9, 1.0); };
    double walked = wanted;
    for (const WordTags &word : words)
        walked /= share(word);
    // A walked puzzle costs its row and a lookup of its tags per word; a tag's row is read from
    // the index alone.
    TagDrivenSearch plan;
    double best = walked * double(1 + words.size());
    for (std::size_t d = 0; d < words.size(); ++d) {
        if (words[d].keys.size() > MaxDrivingTags)
            continue;
        // Each tag's rows are read until `wanted` of them hold the other words, or to its end.
        double perTag = wanted;
        for (std::size_t w = 0; w < words.size(); ++w)
            if (w != d)
                perTag /= share(words[w]);
        double read = 0;
        for (const double puzzles : words[d].puzzles)
            read += std::min(puzzles, perTag) + 1;
        if (read < best) {
            best = read;
            plan.driver = int(d);
            plan.driverKeys = words[d].keys;
        }
    }
    return plan;
}

// The test that the tags of the puzzle `puzzleId` hold a word, the word bound after it.
QString wordTest(const QString &puzzleId, bool postgres)
{
    // PostgreSQL would turn the test into a join that reads every match first; OFFSET 0 keeps it
    // a lookup per walked puzzle.
    return QStringLiteral("EXISTS (SELECT 1 FROM puzzle_tags w WHERE w.puzzle_id = %1 AND "
                          "w.tag_key LIKE ? ESCAPE '!'%2)")
        .arg(puzzleId, postgres ? QStringLiteral(" OFFSET 0") : QString());
}

// A search of listed puzzles through the tags that hold one word: each tag's newest (or oldest)
// puzzles whose keys hold the other words, as many as the page needs, read along the index
// puzzle_tags_newest alone, then merged. A puzzle with two of those tags comes once.
QString tagDrivenSql(const QStringList &keys, const TagDrivenSearch &plan, bool includeAdult,
                     const QString &direction, int offset, int limit, QVariantList *values)
{
    QStringList perTag;
    for (const QString &tagKey : plan.driverKeys) {
        QString part = QStringLiteral("SELECT * FROM (SELECT t.puzzle_id, t.uploaded FROM "
                                      "puzzle_tags t WHERE t.tag_key = ? AND t.status = ?");
        *values << tagKey << CatalogRecord::statusName(CatalogRecord::Status::Approved);
        if (!includeAdult)
            part += QStringLiteral(" AND t.adult = 0");
        for (int i = 0; i < keys.size(); ++i) {
            if (i == plan.driver)
                continue;
            part += QStringLiteral(" AND t.puzzle_tag_keys LIKE ? ESCAPE '!'");
            *values << containsPattern(keys[i]);
        }
        part += QStringLiteral(" ORDER BY t.uploaded %1, t.puzzle_id %1 LIMIT ?) k%2")
                    .arg(direction)
                    .arg(perTag.size());
        *values << offset + limit;
        perTag << part;
    }
    *values << limit << offset;
    return QStringLiteral("SELECT %1 FROM (%2) f JOIN puzzles p ON p.id = f.puzzle_id%3 ORDER BY "
                          "f.uploaded %4, f.puzzle_id %4 LIMIT ? OFFSET ?")
        .arg(QLatin1String(RecordColumns), perTag.join(QStringLiteral(" UNION ")),
             QLatin1String(MakerJoin), direction);
}

// Any other listing: the newest puzzles walked along an index with every condition tested on
// each, which stops at the page; the puzzles whose tags hold word `gathered` (unless -1) are
// gathered through the search index first. The LIMIT and OFFSET are bound after `values`.
QString generalSearchSql(const QStringList &keys, int gathered, bool byTag, bool postgres,
                         const QString &direction, QStringList conditions, QVariantList *values)
{
    QString with;
    QVariantList withValues;
    for (int i = 0; i < keys.size(); ++i) {
        const QString &key = keys[i];
        if (i == gathered) {
            with = postgres ? QStringLiteral(
                       "WITH found AS MATERIALIZED (SELECT w.puzzle_id FROM puzzle_tags w "
                       "WHERE w.tag_key LIKE ?) ")
                            : QStringLiteral(
                                "WITH found AS MATERIALIZED (SELECT w.puzzle_id FROM tag_search s "
                                "JOIN puzzle_tags w ON w.rowid = s.rowid WHERE s.tag_key LIKE ?) ");
            withValues << QLatin1Char('%') + key + QLatin1Char('%');
            conditions << QStringLiteral("p.id IN (SELECT puzzle_id FROM found)");
        } else {
            conditions << wordTest(QStringLiteral("p.id"), postgres);
            *values << containsPattern(key);
        }
    }
    QString sql = with + QStringLiteral("SELECT %1 FROM ").arg(QLatin1String(RecordColumns))
        + (byTag ? QStringLiteral("puzzle_tags t JOIN puzzles p ON p.id = t.puzzle_id")
                 : QStringLiteral("puzzles p"))
        + QLatin1String(MakerJoin);
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += byTag ? QStringLiteral(" ORDER BY t.uploaded %1, t.puzzle_id %1").arg(direction)
                 : QStringLiteral(" ORDER BY p.uploaded %1, p.id %1").arg(direction);
    *values = withValues + *values;
    return sql + QStringLiteral(" LIMIT ? OFFSET ?");
}

// A text bound as a value: never NULL, which the columns refuse.
QVariant text(const QString &value)
{
    return QVariant(value.isNull() ? QStringLiteral("") : value);
}

CatalogRecord recordFrom(const QSqlQuery &query)
{
    CatalogRecord r;
    r.id = query.value(0).toString();
    r.makerKey = query.value(1).toString();
    r.tags = CatalogRecord::splitTags(query.value(2).toString());
    r.pictureId = query.value(3).toString();
    r.across = query.value(4).toInt();
    r.down = query.value(5).toInt();
    r.preview = query.value(6).toString();
    r.adult = query.value(7).toInt() != 0;
    CatalogRecord::statusFromName(query.value(8).toString(), &r.status);
    r.uploaded = QDateTime::fromMSecsSinceEpoch(query.value(9).toLongLong(), Qt::UTC);
    r.client = query.value(10).toString();
    r.makerName = query.value(11).toString();
    return r;
}

// One more listed puzzle for a tag; the spelling shown is the least one seen.
const char *const AddTagCount
    = "INSERT INTO tag_counts (tag_key, adult, tag, puzzles) VALUES (?, ?, ?, 1)"
      " ON CONFLICT (tag_key, adult) DO UPDATE SET puzzles = tag_counts.puzzles + 1,"
      " tag = CASE WHEN excluded.tag < tag_counts.tag THEN excluded.tag ELSE tag_counts.tag END";

// Adds records with two statements prepared once: the puzzle's row, then a row per tag.
class Inserter
{
public:
    explicit Inserter(const QSqlDatabase &database)
        : m_puzzle(database)
        , m_tag(database)
        , m_count(database)
    {
        m_puzzle.prepare(QStringLiteral(
            "INSERT INTO puzzles (id, user_id, maker_key, tags, picture_id, pieces_across, "
            "pieces_down, preview, adult, status, uploaded, client) VALUES (?, '', ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?)"));
        m_tag.prepare(QStringLiteral("INSERT INTO puzzle_tags (puzzle_id, tag_key, tag, status, "
                                     "adult, uploaded, puzzle_tag_keys) VALUES (?, ?, ?, ?, ?, ?, "
                                     "?)"));
        m_count.prepare(QLatin1String(AddTagCount));
    }
    bool add(const CatalogRecord &record)
    {
        const qint64 uploaded = record.uploaded.toMSecsSinceEpoch();
        for (const QVariant &value :
             { text(record.id), text(record.makerKey), text(record.tags.join(QStringLiteral(", "))),
               text(record.pictureId), QVariant(record.across), QVariant(record.down),
               text(record.preview), QVariant(record.adult ? 1 : 0),
               text(CatalogRecord::statusName(record.status)), QVariant(uploaded),
               text(record.client) })
            m_puzzle.addBindValue(value);
        if (!m_puzzle.exec())
            return failed(m_puzzle);
        const QStringList tags = CatalogRecord::splitTags(record.tags.join(QLatin1Char(',')));
        QStringList keys;
        for (const QString &tag : tags)
            keys << CatalogRecord::tagKey(tag);
        for (const QString &tag : tags) {
            m_tag.addBindValue(record.id);
            m_tag.addBindValue(CatalogRecord::tagKey(tag));
            m_tag.addBindValue(tag);
            m_tag.addBindValue(text(CatalogRecord::statusName(record.status)));
            m_tag.addBindValue(record.adult ? 1 : 0);
            m_tag.addBindValue(uploaded);
            m_tag.addBindValue(keys.join(QLatin1Char(',')));
            if (!m_tag.exec())
                return failed(m_tag);
            if (record.status == CatalogRecord::Status::Approved) {
                m_count.addBindValue(CatalogRecord::tagKey(tag));
                m_count.addBindValue(record.adult ? 1 : 0);
                m_count.addBindValue(tag);
                if (!m_count.exec())
                    return failed(m_count);
            }
        }
        return true;
    }
    QString error() const { return m_error; }

private:
    bool failed(const QSqlQuery &query)
    {
        m_error = query.lastError().text();
        return false;
    }
    QSqlQuery m_puzzle;
    QSqlQuery m_tag;
    QSqlQuery m_count;
    QString m_error;
};

}

CatalogStore::CatalogStore(const QString &connectionName)
    : m_connection(connectionName)
{ }

CatalogStore::~CatalogStore()
{
    {
        QSqlDatabase database = db();
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase CatalogStore::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool CatalogStore::isPostgres() const
{
    return db().driverName() == QLatin1String("QPSQL");
}

bool CatalogStore::stalled() const
{
    return m_deadline && m_deadline->expired();
}

bool CatalogStore::fail(const QString &what, const QString &detail)
{
    if (stalled()) {
        m_error
            = what + QStringLiteral(": the database did not answer within %1 s").arg(WaitSeconds);
        return false;
    }
    // One line: PostgreSQL's messages carry line breaks of their own.
    m_error = detail.isEmpty() ? what : what + QStringLiteral(": ") + detail.simplified();
    return false;
}

std::unique_ptr<CatalogStore> CatalogStore::open(const QString &dataFolder, const QString &dbUrl,
                                                 QString *error)
{
    const QString name = newConnectionName();
    std::unique_ptr<CatalogStore> store(new CatalogStore(name));
    if (dbUrl.isEmpty()) {
        if (!QDir().mkpath(dataFolder)) {
            *error = QStringLiteral("cannot make the data folder %1").arg(dataFolder);
            return nullptr;
        }
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(QDir(dataFolder).filePath(QStringLiteral("catalog.sqlite")));
        // How long a writer waits for the others before giving up. Uploads queue here behind
        // each other's publishing (a rename and a sync of www/p inside the transaction), so longer
        // than PostgreSQL's limit; readers never wait in WAL mode.
        database.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(SqliteBusySeconds * 1000));
    } else {
        const QUrl url(dbUrl, QUrl::StrictMode);
        const QString database = url.path().mid(1);
        if (!url.isValid()
            || (url.scheme() != QLatin1String("postgresql")
                && url.scheme() != QLatin1String("postgres"))
            || database.isEmpty() || database.contains(QLatin1Char('/'))) {
            *error = QStringLiteral("not a usable database address (postgresql://HOST/DATABASE)");
            return nullptr;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const QString socketFolder
            = QUrlQuery(url).queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        db.setHostName(socketFolder.isEmpty() ? url.host() : socketFolder);
        if (url.port() > 0)
            db.setPort(url.port());
        db.setUserName(url.userName(QUrl::FullyDecoded));
        db.setPassword(url.password(QUrl::FullyDecoded));
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;options='-c statement_timeout=%2 "
                                            "-c lock_timeout=%2'")
                                 .arg(WaitSeconds)
                                 .arg(WaitSeconds * 1000));
    }

    QSqlDatabase database = store->db();
    if (!database.isValid()) {
        *error = QStringLiteral("Qt has no %1 driver").arg(database.driverName());
        return nullptr;
    }
    if (!database.open()) {
        *error = QStringLiteral("cannot open the catalogue: ")
            + database.lastError().text().simplified();
        return nullptr;
    }
    if (store->isPostgres()) {
        const QVariant handle = database.driver()->handle();
        // The driver's handle is a PGconn*, whose type Qt names after libpq's struct.
        if (handle.isValid()
            && (qstrcmp(handle.typeName(), "PGconn*") == 0
                || qstrcmp(handle.typeName(), "pg_conn*") == 0)) {
            const int socket = PQsocket(*static_cast<PGconn *const *>(handle.constData()));
            if (socket >= 0)
                store->m_deadline
                    = std::make_unique<SocketDeadline>(socket, std::chrono::seconds(WaitSeconds));
        }
    } else {
        // Readers keep reading while one writer writes; a commit survives a crash of the program
        // (the operating system may still lose the last one on power loss).
        QSqlQuery pragma(database);
        for (const char *statement :
             { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON" })
            pragma.exec(QLatin1String(statement));
    }
    if (!store->prepareSchema()) {
        *error = store->error();
        return nullptr;
    }
    return store;
}

bool CatalogStore::prepareSchema()
{
    const SocketDeadline::Watch watch(m_deadline.get());
    Q_ASSERT(SchemaSteps.size() == std::size_t(SchemaVersion));
    QSqlDatabase database = db();
    // The usual case, one query: the schema is there and current.
    {
        QSqlQuery query(database);
        if (query.exec(QStringLiteral("SELECT value FROM catalog_facts WHERE name = 'schema'"))
            && query.next()) {
            const int version = query.value(0).toInt();
            if (version == SchemaVersion)
                return true;
            if (version > SchemaVersion)
                return fail(QStringLiteral("the catalogue has schema %1, newer than this "
                                           "program's %2")
                                .arg(version)
                                .arg(SchemaVersion),
                            {});
        }
    }
    QString lastError;
    for (int attempt = 0; attempt < SchemaAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(50 * attempt);
        if (!database.transaction()) {
            lastError = database.lastError().text();
            continue;
        }
        QSqlQuery query(database);
        bool ok = query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS catalog_facts ("
                                            " name VARCHAR(64) PRIMARY KEY,"
                                            " value TEXT NOT NULL)"))
            && query.exec(QStringLiteral("SELECT value FROM catalog_facts WHERE name = 'schema'"));
        const int version = ok && query.next() ? query.value(0).toInt() : 0;
        if (ok && version > SchemaVersion) {
            database.rollback();
            return fail(QStringLiteral("the catalogue has schema %1, newer than this program's "
                                       "%2")
                            .arg(version)
                            .arg(SchemaVersion),
                        {});
        }
        for (int step = version; ok && step < SchemaVersion; ++step) {
            for (const char *listed : SchemaSteps[step]) {
                const std::vector<const char *> statements = *listed
                    ? std::vector<const char *> { listed }
                    : databaseSteps(step, isPostgres());
                for (const char *statement : statements) {
                    if (!ok)
                        break;
                    if (*statement != '?') {
                        ok = query.exec(QLatin1String(statement));
                        continue;
                    }
                    // Optional: a failure is undone alone (PostgreSQL aborts the whole
                    // transaction otherwise).
                    ok = query.exec(QStringLiteral("SAVEPOINT optional"));
                    if (ok && !query.exec(QLatin1String(statement + 1)))
                        ok = query.exec(QStringLiteral("ROLLBACK TO SAVEPOINT optional"));
                }
            }
        }
        if (ok && version < SchemaVersion) {
            query.prepare(version == 0 ? QStringLiteral("INSERT INTO catalog_facts (name, value) "
                                                        "VALUES ('schema', ?)")
                                       : QStringLiteral("UPDATE catalog_facts SET value = ? "
                                                        "WHERE name = 'schema'"));
            query.addBindValue(QString::number(SchemaVersion));
            ok = query.exec();
        }
        if (!ok)
            lastError = query.lastError().text();
        if (ok && database.commit())
            return true;
        if (ok)
            lastError = database.lastError().text();
        database.rollback();
    }
    return fail(QStringLiteral("cannot make the catalogue's tables"), lastError);
}

bool CatalogStore::insert(const CatalogRecord &record, const std::function<bool()> &publish)
{
    const SocketDeadline::Watch watch(m_deadline.get());
    QSqlDatabase database = db();
    if (!beginWrite())
        return fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
    Inserter inserter(database);
    if (!inserter.add(record))
        return rollbackAndFail(QStringLiteral("cannot add puzzle %1").arg(record.id),
                               inserter.error());
    if (publish && !publish())
        return rollbackAndFail(QStringLiteral("cannot publish %1").arg(record.id), {});
    if (!database.commit())
        return rollbackAndFail(QStringLiteral("cannot keep puzzle %1").arg(record.id),
                               database.lastError().text());
    return true;
}

bool CatalogStore::insertAll(const std::vector<CatalogRecord> &records)
{
    QSqlDatabase database = db();
    if (!beginWrite())
        return fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
    Inserter inserter(database);
    for (const CatalogRecord &record : records) {
        // Each record within the time limit, not the whole batch.
        const SocketDeadline::Watch watch(m_deadline.get());
        if (!inserter.add(record))
            return rollbackAndFail(QStringLiteral("cannot add puzzle %1").arg(record.id),
                                   inserter.error());
    }
    const SocketDeadline::Watch watch(m_deadline.get());
    if (!database.commit())
        return rollbackAndFail(QStringLiteral("cannot keep the puzzles"),
                               database.lastError().text());
    return true;
}

bool CatalogStore::rollbackAndFail(const QString &what, const QString &detail)
{
    db().rollback();
    return fail(what, detail);
}

bool CatalogStore::beginWrite()
{
    // SQLite: take the write lock first, waiting for the other writers. A transaction that
    // began as a reader (every insert reads its keys first) and turns writer after another
    // writer committed fails at once with "database is locked" instead of waiting.
    if (isPostgres())
        return db().transaction();
    QSqlQuery query(db());
    return query.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

bool CatalogStore::countTags(const QString &id, int delta)
{
    QSqlQuery query(db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT tag_key, tag, adult FROM puzzle_tags WHERE puzzle_id = ? "
                                 "AND status = ?"));
    query.addBindValue(id);
    query.addBindValue(CatalogRecord::statusName(CatalogRecord::Status::Approved));
    if (!query.exec())
        return false;
    std::vector<std::array<QVariant, 3>> tags;
    while (query.next())
        tags.push_back({ query.value(0), query.value(1), query.value(2) });
    for (const auto &[key, tag, adult] : tags) {
        if (delta > 0) {
            query.prepare(QLatin1String(AddTagCount));
            for (const QVariant &value : { key, adult, tag })
                query.addBindValue(value);
            if (!query.exec())
                return false;
            continue;
        }
        for (const char *statement :
             { "UPDATE tag_counts SET puzzles = puzzles - 1 WHERE tag_key = ? AND adult = ?",
               "DELETE FROM tag_counts WHERE tag_key = ? AND adult = ? AND puzzles <= 0" }) {
            query.prepare(QLatin1String(statement));
            query.addBindValue(key);
            query.addBindValue(adult);
            if (!query.exec())
                return false;
        }
    }
    return true;
}

const QStringList &CatalogStore::siteTables()
{
    // Registrations are left out: they only count the last hour's, per client address.
    static const QStringList tables
        = { QStringLiteral("makers"), QStringLiteral("puzzles"), QStringLiteral("puzzle_tags"),
            QStringLiteral("tag_counts") };
    return tables;
}

bool CatalogStore::analyze()
{
    // Reading a large catalogue's statistics takes longer than any page may: no time limit.
    // Only the site's tables: a whole PostgreSQL database includes system tables this user may
    // not analyze, each of which would be a warning.
    QSqlQuery query(db());
    if (isPostgres())
        query.exec(QStringLiteral("SET statement_timeout = 0"));
    bool done = true;
    QString detail;
    for (const QString &table : siteTables()) {
        if (!query.exec(QStringLiteral("ANALYZE ") + table)) {
            done = false;
            detail = query.lastError().text();
            break;
        }
    }
    if (isPostgres())
        query.exec(QStringLiteral("SET statement_timeout = %1").arg(WaitSeconds * 1000));
    return done || fail(QStringLiteral("cannot analyze the catalogue"), detail);
}

std::optional<CatalogRecord> CatalogStore::record(const QString &id)
{
    const SocketDeadline::Watch watch(m_deadline.get());
    m_error.clear();
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT %1 FROM puzzles p%2 WHERE p.id = ?")
                      .arg(QLatin1String(RecordColumns), QLatin1String(MakerJoin)));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(QStringLiteral("cannot read puzzle %1").arg(id), query.lastError().text());
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return recordFrom(query);
}

CatalogStore::Change CatalogStore::setStatus(const QString &id, CatalogRecord::Status status)
{
    const SocketDeadline::Watch watch(m_deadline.get());
    QSqlDatabase database = db();
    if (!beginWrite()) {
        fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
        return Change::Failed;
    }
    QSqlQuery query(database);
    int changed = 0;
    // Uncounted as it was, counted as it is: a listed puzzle that stays listed ends as before.
    bool ok = countTags(id, -1);
    for (const char *statement : { "UPDATE puzzles SET status = ? WHERE id = ?",
                                   "UPDATE puzzle_tags SET status = ? WHERE puzzle_id = ?" }) {
        query.prepare(QLatin1String(statement));
        query.addBindValue(CatalogRecord::statusName(status));
        query.addBindValue(id);
        ok = ok && query.exec();
        if (ok && changed == 0)
            changed = query.numRowsAffected();
    }
    ok = ok && countTags(id, +1);
    if (!ok || !database.commit()) {
        const QString detail = ok ? database.lastError().text() : query.lastError().text();
        database.rollback();
        fail(QStringLiteral("cannot change puzzle %1").arg(id), detail);
        return Change::Failed;
    }
    return changed > 0 ? Change::Done : Change::Missing;
}

CatalogStore::Change CatalogStore::remove(const QString &id)
{
    const SocketDeadline::Watch watch(m_deadline.get());
    QSqlDatabase database = db();
    if (!beginWrite()) {
        fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
        return Change::Failed;
    }
    QSqlQuery query(database);
    query.prepare(QStringLiteral("DELETE FROM puzzle_tags WHERE puzzle_id = ?"));
    query.addBindValue(id);
    bool ok = countTags(id, -1) && query.exec();
    int removed = 0;
    if (ok) {
        query.prepare(QStringLiteral("DELETE FROM puzzles WHERE id = ?"));
        query.addBindValue(id);
        ok = query.exec();
        removed = ok ? query.numRowsAffected() : 0;
    }
    if (!ok || !database.commit()) {
        const QString detail = ok ? database.lastError().text() : query.lastError().text();
        database.rollback();
        fail(QStringLiteral("cannot delete puzzle %1").arg(id), detail);
        return Change::Failed;
    }
    return removed > 0 ? Change::Done : Change::Missing;
}

std::vector<CatalogRecord> CatalogStore::list(const CatalogFilter &filter, int offset, int limit)
{
    const SocketDeadline::Watch watch(m_deadline.get());
    m_error.clear();
    const bool byTag = !filter.tag.isEmpty();
    QStringList conditions;
    QVariantList values;
    if (byTag) {
        conditions << QStringLiteral("t.tag_key = ?");
        values << CatalogRecord::tagKey(filter.tag);
    }
    // By tag, the copies of status and flag beside the tag are read: one index serves it all.
    const QString row = byTag ? QStringLiteral("t.") : QStringLiteral("p.");
    if (filter.status) {
        conditions << row + QStringLiteral("status = ?");
        values << CatalogRecord::statusName(*filter.status);
    }
    if (!filter.makerName.isEmpty()) {
        conditions << QStringLiteral("m.name_key = ?");
        values << MakerName::key(filter.makerName);
    }
    if (!filter.makerKey.isEmpty()) {
        conditions << QStringLiteral("p.maker_key = ?");
        values << filter.makerKey;
    }
    if (!filter.includeAdult)
        conditions << row + QStringLiteral("adult = 0");
    QStringList keys;
    for (const QString &word : filter.words)
        keys << CatalogRecord::tagKey(word);
    const QString direction = filter.oldestFirst ? QStringLiteral("ASC") : QStringLiteral("DESC");
    // Listed puzzles are counted per tag, so a search of them alone may go through those tags.
    const bool listedSearch = !keys.isEmpty() && filter.status == CatalogRecord::Status::Approved
        && !byTag && filter.makerName.isEmpty() && filter.makerKey.isEmpty();
    const std::optional<TagDrivenSearch> plan = listedSearch
        ? planTagDrivenSearch(db(), keys, filter.includeAdult, offset + limit)
        : std::nullopt;
    if (plan && plan->nothing)
        return {};
    QString sql;
    if (plan && plan->driver >= 0) {
        values.clear();
        sql = tagDrivenSql(keys, *plan, filter.includeAdult, direction, offset, limit, &values);
    } else {
        sql = generalSearchSql(keys, wordToGatherFirst(db(), keys, offset + limit), byTag,
                               isPostgres(), direction, conditions, &values);
        values << limit << offset;
    }

    QSqlQuery query(db());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    std::vector<CatalogRecord> records;
    if (!query.exec()) {
        fail(QStringLiteral("cannot list the catalogue"), query.lastError().text());
        return records;
    }
    while (query.next())
        records.push_back(recordFrom(query));
    return records;
}

std::vector<TagCount> CatalogStore::tagCounts(bool includeAdult)
{
    const SocketDeadline::Watch watch(m_deadline.get());
    m_error.clear();
    QSqlQuery query(db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT MIN(tag), SUM(puzzles) FROM tag_counts")
                  + (includeAdult ? QString() : QStringLiteral(" WHERE adult = 0"))
                  + QStringLiteral(" GROUP BY tag_key ORDER BY tag_key"));
    std::vector<TagCount> counts;
    if (!query.exec()) {
        fail(QStringLiteral("cannot count the tags"), query.lastError().text());
        return counts;
    }
    while (query.next())
        counts.push_back({ query.value(0).toString(), query.value(1).toInt() });
    return counts;
}

QString CatalogStore::fact(const QString &name)
{
    const SocketDeadline::Watch watch(m_deadline.get());
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT value FROM catalog_facts WHERE name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

bool CatalogStore::setFact(const QString &name, const QString &value)
{
    const SocketDeadline::Watch watch(m_deadline.get());
    QSqlDatabase database = db();
    if (!beginWrite())
        return fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
    QSqlQuery query(database);
    query.prepare(QStringLiteral("DELETE FROM catalog_facts WHERE name = ?"));
    query.addBindValue(name);
    bool ok = query.exec();
    if (ok) {
        query.prepare(QStringLiteral("INSERT INTO catalog_facts (name, value) VALUES (?, ?)"));
        query.addBindValue(name);
        query.addBindValue(value);
        ok = query.exec();
    }
    if (ok && database.commit())
        return true;
    const QString detail = ok ? database.lastError().text() : query.lastError().text();
    database.rollback();
    return fail(QStringLiteral("cannot keep %1").arg(name), detail);
}

bool CatalogStore::readAll(const std::function<bool(const TableRow &row)> &each)
{
    // No time limit: a large catalogue takes longer to read whole than any page may.
    m_error.clear();
    QSqlDatabase database = db();
    if (!database.transaction())
        return fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
    QSqlQuery query(database);
    query.setForwardOnly(true);
    // PostgreSQL: every table as of the transaction's start, not of each statement's start.
    // SQLite's read transaction keeps one snapshot by itself.
    if (isPostgres()
        && (!query.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ "
                                       "ONLY"))
            || !query.exec(QStringLiteral("SET LOCAL statement_timeout = 0"))))
        return rollbackAndFail(QStringLiteral("cannot read the catalogue"),
                               query.lastError().text());
    for (const QString &table : siteTables()) {
        if (!query.exec(QStringLiteral("SELECT * FROM ") + table))
            return rollbackAndFail(QStringLiteral("cannot read %1").arg(table),
                                   query.lastError().text());
        while (query.next()) {
            const QSqlRecord fields = query.record();
            TableRow row { table, {} };
            for (int i = 0; i < fields.count(); ++i)
                row.values.insert(fields.fieldName(i), fields.value(i));
            if (!each(row)) {
                database.rollback();
                return false;
            }
        }
        if (query.lastError().isValid())
            return rollbackAndFail(QStringLiteral("cannot read %1").arg(table),
                                   query.lastError().text());
    }
    database.rollback();
    return true;
}

std::optional<bool> CatalogStore::isEmpty()
{
    const SocketDeadline::Watch watch(m_deadline.get());
    m_error.clear();
    QSqlQuery query(db());
    for (const QString &table : siteTables()) {
        if (!query.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table))) {
            fail(QStringLiteral("cannot read %1").arg(table), query.lastError().text());
            return std::nullopt;
        }
        if (query.next())
            return false;
    }
    return true;
}

CatalogStore::Restore CatalogStore::restore(const std::vector<TableRow> &rows)
{
    m_error.clear();
    QSqlDatabase database = db();
    if (!beginWrite()) {
        fail(QStringLiteral("cannot start a transaction"), database.lastError().text());
        return Restore::Failed;
    }
    QSqlQuery query(database);
    if (isPostgres() && !query.exec(QStringLiteral("SET LOCAL statement_timeout = 0"))) {
        rollbackAndFail(QStringLiteral("cannot restore"), query.lastError().text());
        return Restore::Failed;
    }
    // Checked inside the transaction that writes, so two restores at once cannot both pass.
    for (const QString &table : siteTables()) {
        if (!query.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table))) {
            rollbackAndFail(QStringLiteral("cannot read %1").arg(table), query.lastError().text());
            return Restore::Failed;
        }
        if (query.next()) {
            rollbackAndFail(QStringLiteral("the catalogue is not empty (%1 has rows)").arg(table),
                            {});
            return Restore::NotEmpty;
        }
    }
    // The names in a backup become part of statements: only the catalogue's own are accepted.
    QHash<QString, QStringList> columns;
    for (const QString &table : siteTables()) {
        const QSqlRecord fields = database.record(table);
        for (int i = 0; i < fields.count(); ++i)
            columns[table] << fields.fieldName(i).toLower();
    }
    QHash<QString, QSqlQuery> inserts; // by table and its columns
    for (const TableRow &row : rows) {
        const QStringList names = row.values.keys();
        if (!columns.contains(row.table)) {
            rollbackAndFail(QStringLiteral("the catalogue has no table %1").arg(row.table), {});
            return Restore::Failed;
        }
        for (const QString &name : names) {
            if (!columns[row.table].contains(name)) {
                rollbackAndFail(
                    QStringLiteral("the catalogue's %1 has no column %2").arg(row.table, name), {});
                return Restore::Failed;
            }
        }
        const QString key = row.table + QLatin1Char(':') + names.join(QLatin1Char(','));
        auto insert = inserts.find(key);
        if (insert == inserts.end()) {
            insert = inserts.insert(key, QSqlQuery(database));
            insert->prepare(
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(
                        row.table, names.join(QStringLiteral(", ")),
                        QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
        }
        for (const QString &name : names)
            insert->addBindValue(row.values.value(name));
        if (!insert->exec()) {
            rollbackAndFail(QStringLiteral("cannot restore a row of %1").arg(row.table),
                            insert->lastError().text());
            return Restore::Failed;
        }
    }
    // A backup from before the tag rows carried their puzzle's keys has none.
    if (!query.exec(QLatin1String(fillPuzzleTagKeys(isPostgres())))) {
        rollbackAndFail(QStringLiteral("cannot restore"), query.lastError().text());
        return Restore::Failed;
    }
    if (!database.commit()) {
        rollbackAndFail(QStringLiteral("cannot keep the restored rows"),
                        database.lastError().text());
        return Restore::Failed;
    }
    return Restore::Done;
}

std::optional<std::vector<std::pair<QString, qint64>>> CatalogStore::statusCounts()
{
    const SocketDeadline::Watch watch(m_deadline.get());
    m_error.clear();
    QSqlQuery query(db());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT status, COUNT(*) FROM puzzles GROUP BY status "
                                   "ORDER BY status"))) {
        fail(QStringLiteral("cannot count the puzzles"), query.lastError().text());
        return std::nullopt;
    }
    std::vector<std::pair<QString, qint64>> counts;
    while (query.next())
        counts.emplace_back(query.value(0).toString(), query.value(1).toLongLong());
    return counts;
}
