// Response times of the catalogue's pages with many records, in SQLite and in PostgreSQL: once
// inside the program (open the catalogue, query, make the page) and once through the running
// site (lighttpd starting the page program for each request).
// Usage: bench-catalog [RECORDS] [RUNS]   (default 100000 records, 40 runs per page)
#include "CatalogSite.h"
#include "CatalogStore.h"
#include "RunningPostgres.h"
#include "RunningSite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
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

std::vector<CatalogRecord> makeRecords(int count, const QStringList &words)
{
    std::vector<double> weights;
    double sum = 0;
    for (int k = 0; k < words.size(); ++k)
        weights.push_back(sum += 1.0 / (k + 1));
    QRandomGenerator random(42);
    const auto pickWord = [&] {
        const double x = random.generateDouble() * sum;
        return words[int(std::lower_bound(weights.begin(), weights.end(), x) - weights.begin())];
    };
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    std::vector<CatalogRecord> records;
    for (int i = 0; i < count; ++i) {
        CatalogRecord r;
        r.id = QStringLiteral("%1").arg(random.generate64(), 16, 16, QLatin1Char('0'));
        r.userId = QStringLiteral("user%1").arg(random.bounded(5000));
        QStringList tags;
        for (int t = 1 + int(random.bounded(4)); t > 0; --t)
            tags << pickWord();
        r.tags = CatalogRecord::splitTags(tags.join(QLatin1Char(',')));
        r.pictureId = QString(32, QLatin1Char('a'));
        r.across = 2 + int(random.bounded(19));
        r.down = 2 + int(random.bounded(19));
        r.preview = QStringLiteral("preview.jpg");
        r.adult = random.bounded(10) == 0;
        const int kind = int(random.bounded(100));
        r.status = kind < 85 ? CatalogRecord::Status::Approved
            : kind < 95      ? CatalogRecord::Status::Pending
                             : CatalogRecord::Status::Unlisted;
        r.uploaded = start.addMSecs(qint64(i) * 600000 + random.bounded(600000));
        r.client = QStringLiteral("192.0.2.%1").arg(random.bounded(255));
        records.push_back(r);
    }
    return records;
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

bool fill(const QString &data, const QString &url, const std::vector<CatalogRecord> &records)
{
    QString error;
    const std::unique_ptr<CatalogStore> store = CatalogStore::open(data, url, &error);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    constexpr std::size_t Batch = 5000;
    for (std::size_t i = 0; i < records.size(); i += Batch) {
        const std::vector<CatalogRecord> part(
            records.begin() + i, records.begin() + std::min(records.size(), i + Batch));
        if (!store->insertAll(part)) {
            std::fprintf(stderr, "%s\n", qPrintable(store->error()));
            return false;
        }
    }
    store->analyze();
    std::printf("filled %zu records in %.1f s\n", records.size(), clock.elapsed() / 1000.0);
    return true;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 40;
    const QStringList words = vocabulary(500);
    const std::vector<CatalogRecord> records = makeRecords(count, words);
    std::size_t tagRows = 0;
    for (const CatalogRecord &r : records)
        tagRows += r.tags.size();
    std::printf("%d records, %.2f tags each, %d tag words; pages of 48\n\n", count,
                double(tagRows) / count, int(words.size()));
    const std::vector<Case> cases = {
        { "front page /", QStringLiteral("/") },
        { "front page, adult shown", QStringLiteral("/?adult=1") },
        { "tag page, commonest tag", QStringLiteral("/catalog/?tag=") + words[0] },
        { "tag page, 100th tag", QStringLiteral("/catalog/?tag=") + words[99] },
        { "front page 100", QStringLiteral("/?page=100") },
        { "user page", QStringLiteral("/catalog/?user=user17") },
        { "search, two words",
          QStringLiteral("/catalog/?q=") + words[3].left(5) + "+" + words[8].left(4) },
        { "all tags", QStringLiteral("/catalog/tags/") },
    };

    {
        RunningSite site;
        if (!site.ready || !fill(site.data.path(), {}, records))
            return 1;
        measure("SQLite", site.data.path(), {}, site.port, cases, runs);
        qint64 bytes = 0;
        for (const char *name : { "catalog.sqlite", "catalog.sqlite-wal" })
            bytes += QFileInfo(site.data.filePath(QLatin1String(name))).size();
        std::printf("database file: %.1f MB, %.0f bytes per puzzle\n\n", bytes / 1e6,
                    double(bytes) / count);
    }
    {
        RunningPostgres postgres;
        if (!postgres.ok() || !postgres.createDatabase(QStringLiteral("bench"))) {
            std::fprintf(stderr, "%s\n", qPrintable(postgres.error));
            return 1;
        }
        const QString url = postgres.url(QStringLiteral("bench"));
        RunningSite site(64, { QStringLiteral("--db"), url });
        if (!site.ready || !fill(site.data.path(), url, records))
            return 1;
        measure("PostgreSQL", site.data.path(), url, site.port, cases, runs);
        std::printf("%s\n", qPrintable(postgresSize(url, count)));
    }
    return 0;
}
