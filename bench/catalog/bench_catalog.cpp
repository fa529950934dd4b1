// Response times of the catalogue's pages with many records, in SQLite and in PostgreSQL: once
// inside the program (open the catalogue, query, make the page) and once through the running
// site (lighttpd and its page programs), with records filled into the database at run time; and
// the pages per second of 8 clients asking for the front page.
// Usage: bench-catalog [RECORDS] [RUNS] [sqlite|postgresql]
//   (default 100000 records, 40 runs per page, both databases)
#include "CatalogSite.h"
#include "CatalogStore.h"
#include "RunningPostgres.h"
#include "RunningSite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Tag words of two or three syllables; word k is used about 1/(k+1) as often as the first.
QStringList vocabulary(int size)
{
    const QStringList syllables = { "sea", "boat", "moun",  "tain", "cat",  "dog", "flo", "wer",
                                    "ci",  "ty",   "night", "sun",  "set",  "for", "est", "ri",
                                    "ver", "snow", "car",   "bird", "lake", "art", "old", "map" };
    QStringList words;
    QRandomGenerator random(7);
    while (words.size() < size) {
        QString word;
        const int parts = 2 + int(random.bounded(2));
        for (int i = 0; i < parts; ++i)
            word += syllables[int(random.bounded(syllables.size()))];
        if (!words.contains(word))
            words << word;
    }
    return words;
}

struct Times
{
    double median = 0;
    double p90 = 0;
    double worst = 0;
};

Times summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return { ms[ms.size() / 2], ms[std::size_t(std::ceil(ms.size() * 0.9)) - 1], ms.back() };
}

struct Case
{
    const char *name;
    QString uri;
};

void measure(const char *backend, const QString &data, const QString &url, quint16 port,
             const std::vector<Case> &cases, int runs)
{
    std::printf("%-28s %28s   %28s\n", "", "in the program (ms)", "through the site (ms)");
    std::printf("%-28s %9s %9s %9s   %9s %9s %9s\n", backend, "median", "p90", "max", "median",
                "p90", "max");
    // What every request pays before its query: connecting and checking the schema.
    std::vector<double> opening;
    for (int i = 0; i < runs + 2; ++i) {
        QElapsedTimer clock;
        clock.start();
        QString error;
        const bool opened = CatalogStore::open(data, url, &error) != nullptr;
        if (opened && i >= 2)
            opening.push_back(clock.nsecsElapsed() / 1e6);
    }
    const Times o = summary(opening);
    std::printf("%-28s %9.1f %9.1f %9.1f\n", "(opening the catalogue)", o.median, o.p90, o.worst);
    for (const Case &c : cases) {
        const QHash<QString, QString> env
            = { { QStringLiteral("REQUEST_METHOD"), QStringLiteral("GET") },
                { QStringLiteral("REQUEST_URI"), c.uri },
                { QStringLiteral("QUERY_STRING"), c.uri.mid(c.uri.indexOf('?') + 1) } };
        CatalogSite site(data, url);
        site.keepOpen(); // as the page program runs under the web server
        std::vector<double> inside, http;
        QByteArray lastPage;
        for (int i = 0; i < runs + 2; ++i) {
            QElapsedTimer clock;
            clock.start();
            const CatalogSite::Response response = site.handle(env);
            const double ms = clock.nsecsElapsed() / 1e6;
            if (response.status != 200) {
                std::fprintf(stderr, "%s: status %d %s\n", c.name, response.status,
                             qPrintable(response.problem));
                return;
            }
            lastPage = response.body;
            if (i >= 2) // the first two warm the caches
                inside.push_back(ms);
        }
        for (int i = 0; i < runs + 2; ++i) {
            QElapsedTimer clock;
            clock.start();
            const QByteArray answer
                = fetch(port, "GET " + c.uri.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
            const double ms = clock.nsecsElapsed() / 1e6;
            if (!answer.startsWith("HTTP/1.0 200")) {
                std::fprintf(stderr, "%s: %s\n", c.name, answer.left(200).constData());
                return;
            }
            if (i >= 2)
                http.push_back(ms);
        }
        const Times a = summary(inside), b = summary(http);
        std::printf("%-28s %9.1f %9.1f %9.1f   %9.1f %9.1f %9.1f   (%lld puzzles on the page)\n",
                    c.name, a.median, a.p90, a.worst, b.median, b.p90, b.worst,
                    lastPage.count("class=\"play\""));
    }
}

// Pages per second of `clients` clients asking for `uri` one after another for `seconds`.
void throughput(quint16 port, const QString &uri, int clients, int seconds)
{
    std::vector<std::thread> threads;
    std::vector<int> answered(clients, 0), failed(clients, 0);
    QElapsedTimer clock;
    clock.start();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const QByteArray request
                = "GET " + uri.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            while (clock.elapsed() < seconds * 1000) {
                if (fetch(port, request).startsWith("HTTP/1.0 200"))
                    ++answered[c];
                else
                    ++failed[c];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    const double elapsed = clock.elapsed() / 1000.0;
    int pages = 0, failures = 0;
    for (int c = 0; c < clients; ++c) {
        pages += answered[c];
        failures += failed[c];
    }
    std::printf("%s with %d clients: %.0f pages per second (%d pages in %.1f s, %d failed)\n",
                qPrintable(uri), clients, pages / elapsed, pages, elapsed, failures);
}

// The database's size on disk, with and without what an empty one holds.
QString postgresSize(const QString &url, int count)
{
    QString report;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("size"));
        db.setHostName(QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("host")));
        db.setUserName(QStringLiteral("catalog"));
        db.setDatabaseName(QUrl(url).path().mid(1));
        QSqlQuery query(db);
        if (db.open()
            && query.exec(QStringLiteral(
                "SELECT pg_total_relation_size('puzzles') + pg_total_relation_size('puzzle_tags'), "
                "pg_database_size(current_database())"))
            && query.next()) {
            const double tables = query.value(0).toDouble();
            report = QStringLiteral("tables with indexes: %1 MB, %2 bytes per puzzle; whole "
                                    "database %3 MB")
                         .arg(tables / 1e6, 0, 'f', 1)
                         .arg(tables / count, 0, 'f', 0)
                         .arg(query.value(1).toDouble() / 1e6, 0, 'f', 1);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("size"));
    return report;
}

// A connection of the benchmark's own to the catalogue the site made.
QSqlDatabase connect(const QString &data, const QString &url)
{
    QSqlDatabase db;
    if (url.isEmpty()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(data + QStringLiteral("/catalog.sqlite"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fill"));
        db.setHostName(QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("host")));
        db.setUserName(QStringLiteral("catalog"));
        db.setDatabaseName(QUrl(url).path().mid(1));
    }
    db.open();
    return db;
}

// Fills the site's empty catalogue with `count` records inside the database, a few statements
// in all (records made one by one through the program would take hours at a million): 1 to 4
// tags each from `words`, word k about 1/(k+1) as often as the first; 85 % approved, 10 % pending,
// 5 % unlisted, one in ten adult, ten minutes apart; from 5,000 users, half of them registered
// makers.
bool fill(const QString &data, const QString &url, int count, const QStringList &words)
{
    QElapsedTimer clock;
    clock.start();
    const bool postgres = !url.isEmpty();
    bool ok = true;
    {
        QSqlDatabase db = connect(data, url);
        QSqlQuery query(db);
        const auto run = [&](const QString &sql) {
            if (ok && !query.exec(sql)) {
                std::fprintf(stderr, "fill: %s\n%s\n", qPrintable(query.lastError().text()),
                             qPrintable(sql.left(300)));
                ok = false;
            }
        };
        if (postgres)
            run(QStringLiteral("SET statement_timeout = 0"));
        else
            run(QStringLiteral("PRAGMA synchronous = OFF"));
        run(QStringLiteral("CREATE TEMP TABLE bench_words (k INTEGER PRIMARY KEY, word TEXT)"));
        run(QStringLiteral("CREATE TEMP TABLE bench_picks (u INTEGER PRIMARY KEY, k INTEGER)"));
        run(QStringLiteral("CREATE TEMP TABLE bench_numbers (i BIGINT PRIMARY KEY)"));
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO bench_words VALUES (?, ?)"));
        for (int k = 0; ok && k < words.size(); ++k) {
            query.addBindValue(k);
            query.addBindValue(words[k]);
            ok = query.exec();
        }
        // 10,000 draws of a word number with the weights 1/(k+1), for the rows to pick from.
        std::vector<double> weights;
        double sum = 0;
        for (int k = 0; k < words.size(); ++k)
            weights.push_back(sum += 1.0 / (k + 1));
        query.prepare(QStringLiteral("INSERT INTO bench_picks VALUES (?, ?)"));
        for (int u = 0; ok && u < 10000; ++u) {
            const double x = (u + 0.5) / 10000 * sum;
            query.addBindValue(u);
            query.addBindValue(
                int(std::lower_bound(weights.begin(), weights.end(), x) - weights.begin()));
            ok = query.exec();
        }
        db.commit();
        db.transaction();
        run(QStringLiteral("INSERT INTO bench_numbers WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                           "SELECT i + 1 FROM n WHERE i < %1) SELECT i FROM n")
                .arg(count));
        // Each puzzle's tags are drawn first, so that its row is written once, tags and all.
        run(QStringLiteral("CREATE TEMP TABLE bench_tags (i BIGINT, word TEXT, PRIMARY KEY (i, "
                           "word))"));
        run(QStringLiteral(
                "INSERT INTO bench_tags SELECT DISTINCT n.i, w.word FROM bench_numbers n JOIN "
                "(SELECT 1 AS t UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) s ON "
                "s.t <= 1 + n.i * 2654435761 %% 4 JOIN bench_picks k ON k.u = (n.i * 40503 + s.t "
                "* 9973) %% 2147483647 * 48271 %% 2147483647 %% 10000 JOIN bench_words w ON w.k "
                "= k.k")
                .replace(QStringLiteral("%%"), QStringLiteral("%")));
        // Ids: the number in hexadecimal digits, 16 of them; key hashes: 64 of them.
        const auto hex = [&](const QString &number, int digits) {
            const QString width = QString::number(digits);
            return postgres ? QStringLiteral("lpad(to_hex(") + number + QStringLiteral("), ")
                    + width + QStringLiteral(", '0')")
                            : QStringLiteral("printf('%0") + width + QStringLiteral("x', ") + number
                    + QStringLiteral(")");
        };
        const QString id = hex(QStringLiteral("i"), 16);
        const QString aggregate
            = postgres ? QStringLiteral("string_agg") : QStringLiteral("group_concat");
        // 5,000 makers' keys, each uploading seven puzzles in a row now and then (so that each
        // has puzzles of every status); the first 2,500, user0 to user2499, are registered, so
        // that their puzzles show their name and have a user page.
        run(QStringLiteral("INSERT INTO makers (key_hash, name, name_key, registered) SELECT %1, "
                           "'user' || (i - 1), 'user' || (i - 1), 1735689600000 FROM "
                           "bench_numbers WHERE i <= 2500")
                .arg(hex(QStringLiteral("i - 1"), 64)));
        run(QStringLiteral(
                "INSERT INTO puzzles (id, user_id, maker_key, tags, picture_id, pieces_across, "
                "pieces_down, preview, adult, status, uploaded, client) SELECT %1, 'user' || (i "
                "* 7919 %% 5000), %2, COALESCE(t.tags, ''), '%3', 2 + i %% 19, 2 + i / 19 %% 19, "
                "'preview.jpg', CASE WHEN i * 31 %% 10 = 3 THEN 1 ELSE 0 END, CASE WHEN i * 37 "
                "%% 100 < 85 THEN 'approved' WHEN i * 37 %% 100 < 95 THEN 'pending' ELSE "
                "'unlisted' END, 1735689600000 + i * 600000, '192.0.2.' || (i %% 255) FROM "
                "bench_numbers LEFT JOIN (SELECT i AS tagged, %4 AS tags FROM bench_tags GROUP "
                "BY i) t ON t.tagged = i")
                .arg(id, hex(QStringLiteral("i / 7 %% 5000"), 64), QString(32, QLatin1Char('a')),
                     aggregate + QStringLiteral("(word, ', ')"))
                .replace(QStringLiteral("%%"), QStringLiteral("%")));
        // The search index is made once after the tag rows, not a row at a time, which took
        // most of the filling: the triggers that keep SQLite's, PostgreSQL's index itself.
        std::vector<std::pair<QString, QString>> searchIndex; // name, definition
        run(postgres ? QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE indexname "
                                      "= 'puzzle_tags_trigrams'")
                     : QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = "
                                      "'trigger' AND tbl_name = 'puzzle_tags'"));
        while (ok && query.next())
            searchIndex.emplace_back(query.value(0).toString(), query.value(1).toString());
        for (const auto &[name, definition] : searchIndex)
            run((postgres ? QStringLiteral("DROP INDEX ") : QStringLiteral("DROP TRIGGER "))
                + name);
        run(QStringLiteral("INSERT INTO puzzle_tags (puzzle_id, tag_key, tag, status, adult, "
                           "uploaded, puzzle_tag_keys) SELECT p.id, b.word, b.word, p.status, "
                           "p.adult, p.uploaded, k.keys FROM bench_tags b JOIN (SELECT i AS "
                           "tagged, %1(word, ',') AS keys FROM bench_tags GROUP BY i) k ON "
                           "k.tagged = b.i JOIN puzzles p ON p.id = %2")
                .arg(aggregate, hex(QStringLiteral("b.i"), 16)));
        for (const auto &[name, definition] : searchIndex)
            run(definition);
        if (!postgres)
            run(QStringLiteral("INSERT INTO tag_search (tag_search) VALUES ('rebuild')"));
        run(QStringLiteral("DELETE FROM tag_counts"));
        run(QStringLiteral("INSERT INTO tag_counts (tag_key, adult, tag, puzzles) SELECT tag_key, "
                           "adult, MIN(tag), COUNT(*) FROM puzzle_tags WHERE status = "
                           "'approved' GROUP BY tag_key, adult"));
        ok = db.commit() && ok;
        // Fresh statistics, and for PostgreSQL the visibility map its index-only reads need.
        run(postgres ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    if (ok)
        std::printf("filled %d records in %.1f s\n", count, clock.elapsed() / 1000.0);
    return ok;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 40;
    // "sqlite" or "postgresql" measures that one alone.
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QStringList words = vocabulary(500);
    std::printf("%d records, 1 to 4 tags each from %d tag words; pages of 48\n\n", count,
                int(words.size()));
    const std::vector<Case> cases = {
        { "front page /", QStringLiteral("/") },
        { "front page, adult shown", QStringLiteral("/?adult=1") },
        { "tag page, commonest tag", QStringLiteral("/catalog/?tag=") + words[0] },
        { "tag page, 100th tag", QStringLiteral("/catalog/?tag=") + words[99] },
        { "front page 100", QStringLiteral("/?page=100") },
        { "user page", QStringLiteral("/catalog/?user=user17") },
        { "search, two words",
          QStringLiteral("/catalog/?q=") + words[3].left(5) + "+" + words[8].left(4) },
        { "search, a rare word",
          QStringLiteral("/catalog/?q=") + words[450] + "+" + words[0].left(4) },
        { "all tags", QStringLiteral("/catalog/tags/") },
    };

    if (only.isEmpty() || only == QLatin1String("sqlite")) {
        RunningSite site;
        if (!site.ready || !fill(site.data.path(), {}, count, words))
            return 1;
        measure("SQLite", site.data.path(), {}, site.port, cases, runs);
        throughput(site.port, QStringLiteral("/"), 8, 10);
        qint64 bytes = 0;
        for (const char *name : { "catalog.sqlite", "catalog.sqlite-wal" })
            bytes += QFileInfo(site.data.filePath(QLatin1String(name))).size();
        std::printf("database file: %.1f MB, %.0f bytes per puzzle\n\n", bytes / 1e6,
                    double(bytes) / count);
    }
    if (only.isEmpty() || only == QLatin1String("postgresql")) {
        RunningPostgres postgres;
        if (!postgres.ok() || !postgres.createDatabase(QStringLiteral("bench"))) {
            std::fprintf(stderr, "%s\n", qPrintable(postgres.error));
            return 1;
        }
        const QString url = postgres.url(QStringLiteral("bench"));
        RunningSite site(64, { QStringLiteral("--db"), url });
        if (!site.ready || !fill(site.data.path(), url, count, words))
            return 1;
        measure("PostgreSQL", site.data.path(), url, site.port, cases, runs);
        throughput(site.port, QStringLiteral("/"), 8, 10);
        std::printf("%s\n", qPrintable(postgresSize(url, count)));
    }
    return 0;
}
