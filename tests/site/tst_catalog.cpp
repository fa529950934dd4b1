/*
 * Tests the catalogue in two test classes. CatalogStoreTest runs every store, import and kv-admin
 * test twice, once per row of the global `usePostgres` column: on the SQLite row the store keeps
 * its file in a temporary folder, and on the PostgreSQL row it gets a new database on a server
 * started once for the whole run. Tests that only read reopen one sample catalogue kept per
 * backend, while tests that change it get a fresh one. CatalogPagesTest checks page rendering,
 * query parsing, maker names and keys, passwords, FastCGI encoding and whole requests, and only
 * its last test touches a database address.
 */
#include "AdminCommand.h"
#include "CatalogFixture.h"
#include "CatalogImport.h"
#include "CatalogPages.h"
#include "CatalogQuery.h"
#include "CatalogSite.h"
#include "CatalogStore.h"
#include "FastCgi.h"
#include "Html.h"
#include "MakerName.h"
#include "MakerStore.h"
#include "ModeratorAccess.h"
#include "RunningPostgres.h"
#include "TestRegistry.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>

using Status = CatalogRecord::Status;
using Filter = std::function<void(CatalogFilter &)>;
// QTest data columns can only carry registered metatypes, so each listings row can hold a function
// that arranges its own filter.
Q_DECLARE_METATYPE(Filter)

namespace {

// Keeps only the last character of each id, in list order, so sample records whose ids differ only
// in their last digit read as a short string; for example approved records 7, 4 and 1, newest
// first, give "741".
QStringList idsOf(const std::vector<CatalogRecord> &records)
{
    QStringList ids;
    for (const CatalogRecord &r : records)
        ids << r.id.right(1);
    return ids;
}

// Creates the parent folders first, so files deep under www/p or meta can be written into an empty
// data folder.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The records every store test starts from; ids end in 1 to 7, the last digit names them.
const std::vector<CatalogRecord> &sampleRecords()
{
    // Built once per process. Approved and not adult: 1, 4 and 7. Approved and adult: 2. Pending:
    // 3. Rejected: 5. Unlisted: 6. Records 1, 3, 4 and 6 share anna's key, while 7 was typed
    // "Anna" and so has another key; upload times rise with the last digit.
    static const std::vector<CatalogRecord> records = {
        makeRecord(QStringLiteral("a000000000000001"), Status::Approved, QStringLiteral("anna"),
                   QStringLiteral("Sea, boats"), 1),
        makeRecord(QStringLiteral("a000000000000002"), Status::Approved, QStringLiteral("ben"),
                   QStringLiteral("sea"), 2, true),
        makeRecord(QStringLiteral("a000000000000003"), Status::Pending, QStringLiteral("anna"),
                   QStringLiteral("sea"), 3),
        makeRecord(QStringLiteral("a000000000000004"), Status::Approved, QStringLiteral("anna"),
                   QStringLiteral("mountains, 100%_real"), 4),
        makeRecord(QStringLiteral("a000000000000005"), Status::Rejected, QStringLiteral("cy"),
                   QStringLiteral("sea"), 5),
        makeRecord(QStringLiteral("a000000000000006"), Status::Unlisted, QStringLiteral("anna"),
                   QString(), 6),
        makeRecord(QStringLiteral("a000000000000007"), Status::Approved, QStringLiteral("Anna"),
                   QStringLiteral("Sailing  Boats"), 7),
    };
    return records;
}

}

// The store, its import and kv-admin, each run against SQLite and against a PostgreSQL server
// of the test's own.
class CatalogStoreTest : public QObject
{
    Q_OBJECT

private:
    // One server for the whole run, started in initTestCase; each PostgreSQL catalogue is a
    // database of its own on it.
    std::unique_ptr<RunningPostgres> postgres;
    // Shared because a kept Sample and the running test may both hold the folder; it is deleted
    // when the last holder lets go.
    std::shared_ptr<QTemporaryDir> data;
    // Empty on the SQLite row, where the store keeps its file in `data`; otherwise the address of
    // the current PostgreSQL database.
    QString dbUrl;
    // A database stays on the server until the run ends, so each fresh catalogue takes the next
    // name: test1, test2 and so on.
    int databases = 0;

    // A fresh, empty catalogue of the current backend in `data` / `dbUrl`.
    bool freshCatalogue()
    {
        // Read here rather than in each test; this works because it is only called from inside
        // test functions.
        QFETCH_GLOBAL(bool, usePostgres);
        // Replacing `data` drops this test's hold on the previous folder, so that folder is
        // removed unless a kept Sample still holds it.
        data = std::make_shared<QTemporaryDir>();
        dbUrl.clear();
        if (usePostgres) {
            const QString name = QStringLiteral("test%1").arg(++databases);
            // On failure the reason is in postgres->error, and the caller's QVERIFY fails.
            if (!postgres->createDatabase(name))
                return false;
            dbUrl = postgres->url(name);
        }
        return true;
    }
    // Each call opens a new store on the current `data` and `dbUrl`, so a test can hold two stores
    // on one catalogue at once. On failure it logs the reason and returns null for the caller's
    // QVERIFY.
    std::unique_ptr<CatalogStore> openStore()
    {
        QString error;
        std::unique_ptr<CatalogStore> store = CatalogStore::open(data->path(), dbUrl, &error);
        if (!store)
            qWarning("%s", qPrintable(error));
        return store;
    }
    // A catalogue holding sampleRecords(); `changed` when the test changes it, else one made
    // once per backend and shared by the tests that only read.
    std::unique_ptr<CatalogStore> sampleStore(bool changed = false)
    {
        QFETCH_GLOBAL(bool, usePostgres);
        // Index 0 is the SQLite row and 1 the PostgreSQL row, because the bool converts to 0 or 1.
        Sample &sample = samples[usePostgres];
        // A reader reopens the kept catalogue, so the records it sees are the ones inserted on
        // first use.
        if (!changed && sample.data) {
            data = sample.data;
            dbUrl = sample.url;
            return openStore();
        }
        // Reached on first use for this backend, and every time a test says it will change the
        // catalogue.
        if (!freshCatalogue())
            return nullptr;
        std::unique_ptr<CatalogStore> store = openStore();
        // Any insert that fails makes the whole sample unusable, and null is returned.
        for (const CatalogRecord &record : sampleRecords()) {
            if (store && !store->insert(record))
                return nullptr;
        }
        // The user ids "anna" and "ben" are keys of registered makers; "cy" and "Anna" are not.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The maker named "Anna" owns anna's key, so records 1, 3, 4 and 6 show that name, and
        // record 7, typed "Anna", matches no registered key and shows none.
        if (store
            && (MakerStore(*store).add(QStringLiteral("Anna"), MakerKey::hash("anna"),
                                       QStringLiteral("192.0.2.1"), now)
                    != MakerStore::Outcome::Done
                || MakerStore(*store).add(QStringLiteral("ben"), MakerKey::hash("ben"),
                                          QStringLiteral("192.0.2.1"), now)
                    != MakerStore::Outcome::Done))
            return nullptr;
        // Only an unchanged catalogue is kept for reuse; a changed one lives only as long as
        // `data` holds it.
        if (!changed)
            sample = { data, dbUrl };
        return store;
    }
    // A catalogue kept for one backend: its folder, plus the database address when there is one.
    struct Sample
    {
        std::shared_ptr<QTemporaryDir> data;
        QString url;
    };
    Sample samples[2];

private slots:
    // Started even for SQLite rows; if it fails, QTest skips every test in the class.
    void initTestCase()
    {
        postgres = std::make_unique<RunningPostgres>();
        QVERIFY2(postgres->ok(), qPrintable(postgres->error));
    }
    // Drops the kept catalogues first, then stops the server, whose cluster goes with its own
    // temporary folder.
    void cleanupTestCase()
    {
        samples[0] = samples[1] = {};
        postgres.reset();
    }

    // Global data: QTest runs every test function once per row, and every test's own rows within
    // each.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("usePostgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }

    // Each row gives a filter arrangement, an offset and limit in records, and the expected last
    // digits of the ids in the order the store lists them.
    void listings_data()
    {
        QTest::addColumn<Filter>("arrange");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("ids");
        // Sets the status to Approved first, so the row's own changes can add to it.
        const auto approved = [](Filter more) {
            return Filter([more](CatalogFilter &f) {
                f.status = Status::Approved;
                more(f);
            });
        };
        const Filter nothing = [](CatalogFilter &) {};
        // Only 7, 4 and 1 are approved and not adult, listed newest first.
        QTest::newRow("front page: approved, newest first, no adult")
            << approved(nothing) << 0 << 48 << "741";
        // Adds record 2, which is approved and adult, between 4 and 1 by its upload time.
        QTest::newRow("adult asked for")
            << approved([](CatalogFilter &f) { f.includeAdult = true; }) << 0 << 48 << "7421";
        // Offset 1 and limit 2 of "741" give "41", so offset counts records, not pages.
        QTest::newRow("second page") << approved(nothing) << 1 << 2 << "41";
        // Offset 3 is past the three matching records, so the list is empty rather than an error.
        QTest::newRow("past the end") << approved(nothing) << 3 << 48 << "";
        // A tag matches a whole tag in any case: "SEA" finds record 1's "Sea". Record 2 is adult,
        // 3 is pending and 5 is rejected.
        QTest::newRow("tag in another case")
            << approved([](CatalogFilter &f) { f.tag = QStringLiteral("SEA"); }) << 0 << 48 << "1";
        // The typed tag is trimmed and its inner spaces collapsed, which then matches record 7's
        // "Sailing Boats".
        QTest::newRow("tag with spaces around and inside")
            << approved([](CatalogFilter &f) { f.tag = QStringLiteral(" sailing boats "); }) << 0
            << 48 << "7";
        // Record 2 is adult and 1 is not; both are approved with the tag sea.
        QTest::newRow("tag and adult") << approved([](CatalogFilter &f) {
            f.tag = QStringLiteral("sea");
            f.includeAdult = true;
        }) << 0 << 48 << "21";
        QTest::newRow("unknown tag")
            << approved([](CatalogFilter &f) { f.tag = QStringLiteral("desert"); }) << 0 << 48
            << "";
        // The full-width name compares equal to the registered name "Anna", so anna's approved,
        // non-adult records 4 and 1 are listed; record 7 belongs to no maker.
        QTest::newRow("maker by name, in any case")
            << approved([](CatalogFilter &f) { f.makerName = QStringLiteral("ＡＮＮＡ"); }) << 0
            << 48 << "41";
        // Nobody registered a name for cy's key, so record 5 is no help, and being rejected it
        // would not be listed anyway.
        QTest::newRow("no maker of that name")
            << approved([](CatalogFilter &f) { f.makerName = QStringLiteral("cy"); }) << 0 << 48
            << "";
        // No status is set, so anna's key finds its pending, unlisted and approved records alike:
        // 6, 4, 3 and 1. Record 7's key differs.
        QTest::newRow("one key's puzzles, any status") << Filter([](CatalogFilter &f) {
            f.makerKey = MakerKey::hash("anna");
            f.includeAdult = true;
        }) << 0 << 48 << "6431";
        // Words match part of a tag in any case: "BOAT" is in record 1's "boats" and in record 7's
        // "Sailing Boats".
        QTest::newRow("search part of a tag")
            << approved([](CatalogFilter &f) { f.words = { QStringLiteral("BOAT") }; }) << 0 << 48
            << "71";
        // Every word must match; only record 7 holds both "sail" and "boat".
        QTest::newRow("search needs every word") << approved([](CatalogFilter &f) {
            f.words = { QStringLiteral("sail"), QStringLiteral("boat") };
        }) << 0 << 48 << "7";
        // The percent sign and underscore are matched as themselves, so only record 4's
        // "100%_real" holds this text.
        QTest::newRow("search for % and _ as letters")
            << approved([](CatalogFilter &f) { f.words = { QStringLiteral("0%_r") }; }) << 0 << 48
            << "4";
        // Only record 4 has an underscore in a tag, so the underscore alone finds just that
        // record.
        QTest::newRow("search for _ only")
            << approved([](CatalogFilter &f) { f.words = { QStringLiteral("_") }; }) << 0 << 48
            << "4";
        // Both must hold: record 1 carries the tag sea and a tag containing "boats".
        QTest::newRow("search and tag together") << approved([](CatalogFilter &f) {
            f.tag = QStringLiteral("sea");
            f.words = { QStringLiteral("boats") };
        }) << 0 << 48 << "1";
        // Only record 3 is pending; the oldest-first order matters once the queue holds more than
        // one.
        QTest::newRow("pending queue, oldest first") << Filter([](CatalogFilter &f) {
            f.status = Status::Pending;
            f.oldestFirst = true;
        }) << 0 << 48 << "3";
        // No status filter and adult included: all seven records, newest first.
        QTest::newRow("everything")
            << Filter([](CatalogFilter &f) { f.includeAdult = true; }) << 0 << 48 << "7654321";
    }
    // Runs each row on the shared sample, then checks that the listing left no error behind.
    void listings()
    {
        QFETCH(Filter, arrange);
        QFETCH(int, offset);
        QFETCH(int, limit);
        QFETCH(QString, ids);
        const std::unique_ptr<CatalogStore> store = sampleStore();
        QVERIFY(store);
        CatalogFilter filter;
        arrange(filter);
        QCOMPARE(idsOf(store->list(filter, offset, limit)).join(QString()), ids);
        QCOMPARE(store->error(), QString());
    }

    // A search for words that most puzzles hold walks the newest puzzles and stops at the page;
    // one for rarer words (or a later page) gathers the matches through the search index first.
    // Either way the same puzzles come, newest first, page after page.
    void searchWalksOrGathersAlike()
    {
        // Seventy records by anna, one per minute. Every one is tagged harbour, and all but the
        // multiples of 7 (ten of them) also carry "boats". Record 69 is adult, which leaves 59
        // expected matches.
        QVERIFY(freshCatalogue());
        const std::unique_ptr<CatalogStore> store = openStore();
        QVERIFY(store);
        QStringList expected;
        for (int i = 1; i <= 70; ++i) {
            const QString id = QStringLiteral("b0000000000000%1").arg(i, 2, 10, QLatin1Char('0'));
            const bool both = i % 7 != 0;
            QVERIFY(store->insert(makeRecord(
                id, Status::Approved, QStringLiteral("anna"),
                both ? QStringLiteral("Harbour, boats") : QStringLiteral("harbour"), i, i == 69)));
            // Prepending keeps the list newest first, because a larger i means a later upload.
            if (both && i != 69)
                expected.prepend(id);
        }
        CatalogFilter filter;
        filter.status = Status::Approved;
        filter.words = { QStringLiteral("harb"), QStringLiteral("BOAT") };
        QStringList found;
        for (const CatalogRecord &record : store->list(filter, 0, 48))
            found << record.id;
        // The first page holds the newest 48 of the 59 matches.
        QCOMPARE(found, expected.mid(0, 48));
        found.clear();
        for (const CatalogRecord &record : store->list(filter, 48, 48))
            found << record.id;
        // The second page holds the remaining 11, with none repeated or skipped.
        QCOMPARE(found, expected.mid(48));
        filter.words = { QStringLiteral("harb"), QStringLiteral("gull") };
        // "gull" is in no tag, so the search is empty, and the empty result is not an error.
        QVERIFY(store->list(filter, 0, 48).empty());
        QCOMPARE(store->error(), QString());
    }

    // However a search goes (walking the newest puzzles, gathering through the search index, or
    // through the listed tags that hold its rarest word), it finds what testing every puzzle
    // finds: listed ones whose tags hold every word, newest first, each once, page after page.
    // Puzzles approved, unlisted and removed after upload count as they are now.
    void searchFindsWhatTestingEveryPuzzleFinds_data()
    {
        // Each row gives the search words and whether adult puzzles are shown; the expected list
        // is worked out by testing every record in the test body.
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("includeAdult");
        QTest::newRow("one word in several tags") << QStringList { "boat" } << false;
        QTest::newRow("two words, one rare") << QStringList { "BOAT", "gull" } << false;
        QTest::newRow("two common words") << QStringList { "boat", "harb" } << false;
        QTest::newRow("two words, adult shown") << QStringList { "boat", "harb" } << true;
        QTest::newRow("a word in two tags of one puzzle") << QStringList { "sail" } << true;
        // The single letter "a" is part of many tags, so the rare words decide the result.
        QTest::newRow("three words") << QStringList { "a", "boat", "sea" } << false;
        QTest::newRow("a word in no listed tag") << QStringList { "boat", "desert" } << false;
        // "secret" is only on record 57, which is unlisted later, so nothing may be found.
        QTest::newRow("a word only in unlisted tags") << QStringList { "secret" } << true;
    }
    void searchFindsWhatTestingEveryPuzzleFinds()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, includeAdult);
        QVERIFY(freshCatalogue());
        const std::unique_ptr<CatalogStore> store = openStore();
        QVERIFY(store);
        // Seven tag sets spread over sixty records by i % 7, so each set recurs. Several share the
        // parts boat, harb and sail, with some spelled in other cases.
        const QStringList tagSets = { "Sailboat, harbour",
                                      "boathouse, Sea",
                                      "red boat",
                                      "harbour, gulls",
                                      "sea, sailing boat",
                                      "Harbour",
                                      "sailboat, boathouse, harbour" };
        std::vector<CatalogRecord> records;
        // Records 4, 13, 22, 31, 40, 49 and 58 start pending (i % 9 == 4). Every i with i % 10 ==
        // 3 is adult. Record i with i % 3 == 1 takes minute i - 1, so 0 and 1, 3 and 4 and so on
        // share an upload time.
        for (int i = 0; i < 60; ++i) {
            const Status status = i % 9 == 4 ? Status::Pending : Status::Approved;
            // Every third pair of puzzles shares its upload time: the id then orders them.
            records.push_back(makeRecord(QStringLiteral("c%1").arg(i, 15, 10, QLatin1Char('0')),
                                         status, QStringLiteral("anna"),
                                         i == 57 ? QStringLiteral("secret boat") : tagSets[i % 7],
                                         i % 3 == 1 ? i - 1 : i, i % 10 == 3));
        }
        // Inserted in one batch before any changes, so the changes below are made on records
        // already indexed.
        QVERIFY(store->insertAll(records));
        // Changes after upload: approved, unlisted, removed.
        for (const int i : { 4, 13 }) {
            QCOMPARE(store->setStatus(records[i].id, Status::Approved), CatalogStore::Change::Done);
            records[i].status = Status::Approved;
        }
        // Unlisted later: record 10 loses its listing, and record 57 takes the only "secret" tag
        // out of sight.
        for (const int i : { 10, 57 }) {
            QCOMPARE(store->setStatus(records[i].id, Status::Unlisted), CatalogStore::Change::Done);
            records[i].status = Status::Unlisted;
        }
        // The removed record leaves the expected list too, so that list stays in step with the
        // store.
        QCOMPARE(store->remove(records[20].id), CatalogStore::Change::Done);
        records.erase(records.begin() + 20);

        // Works out the result by brute force: approved, adult only when asked, and every word's
        // tag key contained in the key of some one tag of the puzzle.
        std::vector<const CatalogRecord *> matching;
        for (const CatalogRecord &record : records) {
            bool all = record.status == Status::Approved && (includeAdult || !record.adult);
            for (const QString &word : words) {
                const QString key = CatalogRecord::tagKey(word);
                all = all
                    && std::any_of(record.tags.begin(), record.tags.end(), [&](const QString &t) {
                           return CatalogRecord::tagKey(t).contains(key);
                       });
            }
            if (all)
                matching.push_back(&record);
        }
        // Newest first, with the larger id first between puzzles of the same upload time, which is
        // the order the store must keep across pages.
        std::sort(matching.begin(), matching.end(),
                  [](const CatalogRecord *a, const CatalogRecord *b) {
                      return std::pair(a->uploaded, a->id) > std::pair(b->uploaded, b->id);
                  });
        QStringList expected;
        for (const CatalogRecord *record : matching)
            expected << record->id;

        CatalogFilter filter;
        filter.status = Status::Approved;
        filter.words = words;
        filter.includeAdult = includeAdult;
        // Pages of 1, 4 and 48 must join into the same list. The offset runs up to the list size,
        // so the last call may start past the end and must add nothing.
        for (const int pageSize : { 1, 4, 48 }) {
            QStringList found;
            for (int offset = 0; offset <= expected.size(); offset += pageSize) {
                for (const CatalogRecord &record : store->list(filter, offset, pageSize))
                    found << record.id;
                QCOMPARE(store->error(), QString());
            }
            QCOMPARE(found, expected);
        }
    }

    // Reads back record 7 from the shared sample and compares each stored field.
    void recordsComeBackAsStored()
    {
        const std::unique_ptr<CatalogStore> store = sampleStore();
        QVERIFY(store);
        const CatalogRecord &written = sampleRecords().at(6);
        const std::optional<CatalogRecord> read = store->record(written.id);
        QVERIFY(read);
        QCOMPARE(read->makerKey, written.makerKey);
        // Typed "Anna", which is no key the site issued.
        QCOMPARE(read->makerName, QString());
        QCOMPARE(store->record(QStringLiteral("a000000000000001"))->makerName,
                 QStringLiteral("Anna"));
        // Already collapsed by splitTags when the record was made; the store keeps the single
        // space.
        QCOMPARE(read->tags, QStringList { QStringLiteral("Sailing Boats") });
        QCOMPARE(read->pictureId, written.pictureId);
        QCOMPARE(read->across, 6);
        QCOMPARE(read->down, 4);
        QCOMPARE(read->preview, written.preview);
        QCOMPARE(read->status, Status::Approved);
        QCOMPARE(read->uploaded, written.uploaded);
        QCOMPARE(read->client, written.client);
        // An unknown id is an absent record, and it leaves no error behind.
        QVERIFY(!store->record(QStringLiteral("ffffffffffffffff")));
        QCOMPARE(store->error(), QString());
    }

    // Gets its own catalogue because it removes a puzzle.
    void tagCountsCountListedPuzzles()
    {
        const std::unique_ptr<CatalogStore> store = sampleStore(true);
        QVERIFY(store);
        // Case is folded only for the comparison here, so the spelling each tag carries does not
        // matter to this test.
        const auto text = [](const std::vector<TagCount> &counts) {
            QStringList out;
            for (const TagCount &c : counts)
                out << QStringLiteral("%1:%2").arg(c.tag.toCaseFolded()).arg(c.puzzles);
            return out.join(QLatin1Char(' '));
        };
        // Without adult: record 1 gives sea and boats, 4 gives mountains and 100%_real, and 7
        // gives sailing boats. Records 3, 5 and 6 are not approved, so they do not count.
        QCOMPARE(text(store->tagCounts(false)),
                 QStringLiteral("100%_real:1 boats:1 mountains:1 sailing boats:1 sea:1"));
        // Including adult adds record 2, whose only tag sea rises to 2.
        QCOMPARE(text(store->tagCounts(true)),
                 QStringLiteral("100%_real:1 boats:1 mountains:1 sailing boats:1 sea:2"));
        QCOMPARE(store->remove(QStringLiteral("a000000000000001")), CatalogStore::Change::Done);
        // Removing record 1 takes away its sea and boats, and tags left with no listed puzzle drop
        // out of the counts.
        QCOMPARE(text(store->tagCounts(false)),
                 QStringLiteral("100%_real:1 mountains:1 sailing boats:1"));
    }

    // Gets its own catalogue because it changes and removes record 3.
    void changesToMissingPuzzlesSaySo()
    {
        const std::unique_ptr<CatalogStore> store = sampleStore(true);
        QVERIFY(store);
        const QString unknown = QStringLiteral("ffffffffffffffff");
        // A change to an unknown id answers Missing rather than Done, and changes nothing.
        QCOMPARE(store->setStatus(unknown, Status::Approved), CatalogStore::Change::Missing);
        QCOMPARE(store->remove(unknown), CatalogStore::Change::Missing);
        QCOMPARE(store->setStatus(QStringLiteral("a000000000000003"), Status::Approved),
                 CatalogStore::Change::Done);
        QCOMPARE(store->record(QStringLiteral("a000000000000003"))->status, Status::Approved);
        // Its tag lists it now, and no longer once it is rejected.
        CatalogFilter bySea;
        bySea.status = Status::Approved;
        bySea.tag = QStringLiteral("sea");
        // Approving record 3 lists it under sea, ahead of the older record 1.
        QCOMPARE(idsOf(store->list(bySea, 0, 10)).join(QString()), QStringLiteral("31"));
        QCOMPARE(store->setStatus(QStringLiteral("a000000000000003"), Status::Rejected),
                 CatalogStore::Change::Done);
        QCOMPARE(idsOf(store->list(bySea, 0, 10)).join(QString()), QStringLiteral("1"));
        QCOMPARE(store->remove(QStringLiteral("a000000000000003")), CatalogStore::Change::Done);
        QVERIFY(!store->record(QStringLiteral("a000000000000003")));
    }

    // Two stores on one catalogue: one writes, the other reads as another process would.
    void recordIsSeenOnlyOncePublished()
    {
        QVERIFY(freshCatalogue());
        const std::unique_ptr<CatalogStore> writer = openStore();
        const std::unique_ptr<CatalogStore> reader = openStore();
        QVERIFY(writer && reader);
        CatalogRecord record = makeRecord(QStringLiteral("b000000000000001"), Status::Approved,
                                          QStringLiteral("anna"), QStringLiteral("sea"), 1);
        CatalogFilter everything;
        everything.includeAdult = true;

        // While the files are being published another reader sees nothing.
        int seenDuringPublish = -1;
        // The function passed to insert runs while the record is not yet visible to the reader;
        // its true lets the insert complete.
        QVERIFY2(writer->insert(record,
                                [&] {
                                    seenDuringPublish = int(reader->list(everything, 0, 10).size());
                                    return true;
                                }),
                 qPrintable(writer->error()));
        QCOMPARE(seenDuringPublish, 0);
        QCOMPARE(reader->list(everything, 0, 10).size(), std::size_t(1));

        // A publish that fails keeps nothing; the same id again is refused before publishing.
        record.id = QStringLiteral("b000000000000002");
        // A publish function that answers false makes insert fail, and the new id is not kept.
        QVERIFY(!writer->insert(record, [] { return false; }));
        QVERIFY(!reader->record(record.id));
        bool published = false;
        record.id = QStringLiteral("b000000000000001");
        // The id is already in the catalogue, so insert fails before the publish function runs and
        // `published` stays false. The assignment both sets the flag and returns true.
        QVERIFY(!writer->insert(record, [&] { return published = true; }));
        QVERIFY(!published);
        QVERIFY(!writer->error().isEmpty());
        QCOMPARE(reader->list(everything, 0, 10).size(), std::size_t(1));
    }

    // The third record repeats the first id, so the whole batch must fail.
    void manyRecordsComeAllOrNone()
    {
        QVERIFY(freshCatalogue());
        const std::unique_ptr<CatalogStore> store = openStore();
        QVERIFY(store);
        std::vector<CatalogRecord> records
            = { sampleRecords().at(0), sampleRecords().at(1), sampleRecords().at(0) };
        QVERIFY(!store->insertAll(records));
        // Record 2 was valid, but it is absent too, which proves the batch is undone as a whole.
        QVERIFY(!store->record(records[1].id));
        records.pop_back();
        QVERIFY2(store->insertAll(records), qPrintable(store->error()));
        QVERIFY(store->record(records[1].id));
        // Runs once records exist, on either backend.
        QVERIFY(store->analyze());
    }

    // A server that stops answering (SIGSTOP: a hung machine) fails the calls of a kept
    // connection and a new connection within the time limit, and says so; once it runs again a
    // new store works.
    void stalledServerFailsInTime()
    {
        // Reads the global row directly, since this test needs the server.
        QFETCH_GLOBAL(bool, usePostgres);
        if (!usePostgres)
            QSKIP("an SQLite file has no server to stall");
        // Gets a catalogue of its own rather than the shared sample, and reads through it once so
        // a connection is already open before the stall.
        std::unique_ptr<CatalogStore> store = sampleStore(true);
        QVERIFY(store);
        QVERIFY(store->record(QStringLiteral("a000000000000001")));
        // More than one process means the server and at least one child were stopped.
        QVERIFY(postgres->pause() > 1);
        // Resumes the server even when a check below ends the test early; otherwise later tests
        // and cleanup would meet a stopped server.
        const auto resume = qScopeGuard([&] { postgres->resume(); });
        QElapsedTimer clock;
        clock.start();
        // The open connection's call must fail, and the store must report it as a stall.
        QVERIFY(!store->record(QStringLiteral("a000000000000001")));
        QVERIFY2(store->stalled(), qPrintable(store->error()));
        QVERIFY2(store->error().contains(QLatin1String("did not answer within")),
                 qPrintable(store->error()));
        QString error;
        // A new connection to the stopped server must fail as well, within its own wait.
        QVERIFY(!CatalogStore::open(data->path(), dbUrl, &error));
        // Time is what is tested: each wait ends at the limit, far below a hang.
        QVERIFY2(clock.elapsed() < 2 * (CatalogStore::WaitSeconds + 3) * 1000,
                 qPrintable(QString::number(clock.elapsed())));
        // Resumed here so a new store can open; the guard's later SIGCONT reaches processes
        // already running and changes nothing.
        postgres->resume();
        store = openStore();
        QVERIFY(store);
        QVERIFY(store->record(QStringLiteral("a000000000000001")));
    }

    // The first open writes the schema fact; a later open keeps the records; a catalogue claiming
    // a newer schema is refused.
    void schemaIsMadeOnceAndVersioned()
    {
        QVERIFY(freshCatalogue());
        {
            const std::unique_ptr<CatalogStore> store = openStore();
            QVERIFY(store);
            QCOMPARE(store->fact(QStringLiteral("schema")),
                     QString::number(CatalogStore::SchemaVersion));
            QVERIFY(store->insert(sampleRecords().front()));
        }
        {
            // Opened again, by a later start: the records are kept.
            const std::unique_ptr<CatalogStore> store = openStore();
            QVERIFY(store);
            QVERIFY(store->record(sampleRecords().front().id));
            // A version above SchemaVersion makes the next open fail with a message naming a newer
            // schema.
            QVERIFY(store->setFact(QStringLiteral("schema"), QStringLiteral("99")));
        }
        QString error;
        QVERIFY(!CatalogStore::open(data->path(), dbUrl, &error));
        QVERIFY2(error.contains(QLatin1String("newer")), qPrintable(error));
    }

    // A catalogue of the first schema (no tag counts, no search index, no makers) is brought up
    // to date on opening: the counts are those of its listed puzzles, the search finds word
    // parts, and its puzzles are guests'.
    void firstSchemaIsUpgraded()
    {
        // Gets its own catalogue because its schema is rewritten.
        QFETCH_GLOBAL(bool, usePostgres);
        std::vector<TagCount> countsBefore;
        {
            const std::unique_ptr<CatalogStore> store = sampleStore(true);
            QVERIFY(store);
            // Taken before the downgrade, so the rebuilt counts can be compared one by one.
            countsBefore = store->tagCounts(true);
            QVERIFY(!countsBefore.empty());
        }
        {
            // The inner braces end the connection object and query before removeDatabase, which Qt
            // requires for a connection to be removed cleanly.
            const QString connection = QStringLiteral("downgrade");
            {
                QSqlDatabase database = QSqlDatabase::addDatabase(
                    usePostgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), connection);
                if (usePostgres) {
                    // The PostgreSQL server listens on a socket folder given as the host query
                    // item of the store's address.
                    database.setHostName(
                        QUrlQuery(QUrl(dbUrl)).queryItemValue(QStringLiteral("host")));
                    database.setUserName(QStringLiteral("catalog"));
                    // The database name is the address's path without its leading slash.
                    database.setDatabaseName(QUrl(dbUrl).path().mid(1));
                } else {
                    // The SQLite store keeps catalog.sqlite in the data folder.
                    database.setDatabaseName(data->filePath(QStringLiteral("catalog.sqlite")));
                }
                QVERIFY(database.open());
                QSqlQuery query(database);
                // The word-part search index differs by backend: one index on PostgreSQL, a table
                // kept by two triggers on SQLite.
                const QStringList statements = usePostgres
                    ? QStringList { "DROP INDEX puzzle_tags_trigrams" }
                    : QStringList { "DROP TRIGGER tag_search_added",
                                    "DROP TRIGGER tag_search_removed", "DROP TABLE tag_search" };
                // Removes the tag keys, makers, registrations and tag counts, puts back the older
                // tag index, and sets the schema fact to 1, which must be upgraded on the next
                // open.
                for (const QString &statement : statements
                         + QStringList {
                             "DROP INDEX puzzle_tags_newest",
                             "ALTER TABLE puzzle_tags DROP COLUMN puzzle_tag_keys",
                             "CREATE INDEX puzzle_tags_by_key ON puzzle_tags (tag_key, status, "
                             "uploaded, puzzle_id)",
                             "DROP TABLE registrations", "DROP TABLE makers",
                             "DROP INDEX puzzles_by_maker",
                             "ALTER TABLE puzzles DROP COLUMN maker_key", "DROP TABLE tag_counts",
                             "UPDATE catalog_facts SET value = '1' WHERE name = 'schema'" })
                    QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
                database.close();
            }
            QSqlDatabase::removeDatabase(connection);
        }
        const std::unique_ptr<CatalogStore> store = openStore();
        QVERIFY(store);
        QCOMPARE(store->fact(QStringLiteral("schema")),
                 QString::number(CatalogStore::SchemaVersion));
        // Puzzles from before makers had keys belong to nobody: a guest's.
        const std::optional<CatalogRecord> earlier = store->record(sampleRecords().front().id);
        QVERIFY(earlier);
        // The maker_key column was dropped, so no puzzle has a key after the upgrade.
        QCOMPARE(earlier->makerKey, QString());
        QCOMPARE(earlier->makerName, QString());
        // The counts are rebuilt from the listed puzzles, with the same tags in the same order as
        // before.
        const std::vector<TagCount> countsAfter = store->tagCounts(true);
        QCOMPARE(countsAfter.size(), countsBefore.size());
        for (std::size_t i = 0; i < countsAfter.size(); ++i) {
            QCOMPARE(countsAfter[i].tag, countsBefore[i].tag);
            QCOMPARE(countsAfter[i].puzzles, countsBefore[i].puzzles);
        }
        CatalogFilter filter;
        // "ountai" lies inside "mountains", so the rebuilt index must find word parts; only record
        // 4 has it.
        filter.words = { QStringLiteral("ountai") };
        filter.includeAdult = true;
        QCOMPARE(store->list(filter, 0, 10).size(), std::size_t(1));
        // A search of listed puzzles led by one tag tests the other words on that tag's row.
        filter.status = Status::Approved;
        // Both words fall on record 1. Adult is still included, but record 2's only tag, sea,
        // holds no "boat".
        filter.words = { QStringLiteral("SEA"), QStringLiteral("boat") };
        QCOMPARE(idsOf(store->list(filter, 0, 10)), QStringList { QStringLiteral("1") });
        // The two words lie in different tags of record 4, and both must still match.
        filter.words = { QStringLiteral("real"), QStringLiteral("mount") };
        QCOMPARE(idsOf(store->list(filter, 0, 10)), QStringList { QStringLiteral("4") });
    }

    // A backup made before the tag rows carried their puzzle's tag keys is restored with them,
    // and its searches find what they found.
    void backupWithoutPuzzleTagKeysIsRestored()
    {
        // Copies every row of the shared sample through readAll and strips each row's
        // puzzle_tag_keys, as an older backup would be.
        std::vector<TableRow> rows;
        {
            const std::unique_ptr<CatalogStore> store = sampleStore();
            QVERIFY(store);
            QVERIFY(store->readAll([&](const TableRow &row) {
                rows.push_back(row);
                rows.back().values.remove(QStringLiteral("puzzle_tag_keys"));
                return true;
            }));
        }
        QVERIFY(freshCatalogue());
        const std::unique_ptr<CatalogStore> store = openStore();
        QVERIFY(store);
        // Restored into a fresh catalogue; the tag keys must be rebuilt for the search below to
        // work.
        QCOMPARE(store->restore(rows), CatalogStore::Restore::Done);
        CatalogFilter filter;
        filter.status = Status::Approved;
        filter.includeAdult = true;
        filter.words = { QStringLiteral("SEA"), QStringLiteral("boat") };
        QCOMPARE(idsOf(store->list(filter, 0, 10)), QStringList { QStringLiteral("1") });
        QCOMPARE(store->error(), QString());
    }

    // Writes published folders and meta files by hand, then imports them into a fresh catalogue.
    void earlierUploadsAreImported()
    {
        QVERIFY(freshCatalogue());
        const QString root = data->path() + QLatin1Char('/');
        // A puzzle counts as published when its folder under www/p holds its page, picture and
        // preview, with its meta file in meta.
        const auto publish = [&](const QString &id, const QByteArray &meta) {
            writeFile(root + QStringLiteral("www/p/") + id + QStringLiteral("/puzzle.htm"), "x");
            writeFile(root + QStringLiteral("www/p/") + id + QStringLiteral("/0a1b2c.jpg"), "x");
            writeFile(root + QStringLiteral("www/p/") + id + QStringLiteral("/thumb.png"), "x");
            writeFile(root + QStringLiteral("meta/") + id + QStringLiteral(".ini"), meta);
        };
        // Carries a maker hash, tags, a size, addcat=1, adult, an upload time and a client
        // address.
        publish(QStringLiteral("c000000000000001"),
                "[puzzle]\nmaker=" + MakerKey::hash("anna").toLatin1()
                    + "\ntags=sea, boats\npictid=ab\nsize=6x4\naddcat=1\n"
                      "adult=1\ntime=2026-03-04T05:06:07Z\naddress=192.0.2.7\n");
        // CRLF line ends, a typed userid instead of a maker hash, no tags, addcat=0 and no time.
        publish(
            QStringLiteral("c000000000000002"),
            "[puzzle]\r\nuserid=anna\r\ntags=\r\npictid=ab\r\nsize=2x3\r\naddcat=0\r\nadult=0\r\n");
        // A size that is not a grid, so the import skips the puzzle.
        publish(QStringLiteral("c000000000000003"), "[puzzle]\nsize=broken\n");
        // A plain name as maker, not a hash, so the puzzle is imported without a key.
        publish(QStringLiteral("c000000000000007"), "[puzzle]\nmaker=anna\nsize=2x2\naddcat=1\n");
        // A meta file whose puzzle never got published.
        writeFile(root + QStringLiteral("meta/c000000000000004.ini"),
                  "[puzzle]\nsize=2x2\naddcat=1\n");
        // A puzzle already in the catalogue keeps its record.
        const std::unique_ptr<CatalogStore> store = openStore();
        QVERIFY(store);
        QVERIFY(store->insert(makeRecord(QStringLiteral("c000000000000005"), Status::Approved,
                                         QStringLiteral("zed"), QStringLiteral("kept"), 1)));
        // Its meta file would make an unknown maker, but the record already in the catalogue wins.
        publish(QStringLiteral("c000000000000005"), "[puzzle]\nsize=2x2\naddcat=1\n");

        QString error;
        // Three new records: 1, 2 and 7. Record 3 is broken, 4 has no published files, and 5 is
        // already there.
        QCOMPARE(CatalogImport::importMeta(*store, data->path(), &error), 3);
        QCOMPARE(store->record(QStringLiteral("c000000000000007"))->makerKey, QString());
        const std::optional<CatalogRecord> first
            = store->record(QStringLiteral("c000000000000001"));
        QVERIFY(first);
        // addcat=1 puts the puzzle in the moderation queue as pending.
        QCOMPARE(first->status, Status::Pending);
        QCOMPARE(first->tags, (QStringList { QStringLiteral("sea"), QStringLiteral("boats") }));
        QCOMPARE(first->makerKey, MakerKey::hash("anna"));
        // A record from before makers had keys: the typed id proves nothing, a guest's puzzle.
        QCOMPARE(store->record(QStringLiteral("c000000000000002"))->makerKey, QString());
        QCOMPARE(first->across, 6);
        QVERIFY(first->adult);
        // The preview is named after the image file found among the published files.
        QCOMPARE(first->preview, QStringLiteral("thumb.png"));
        QCOMPARE(first->uploaded, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
        QCOMPARE(first->client, QStringLiteral("192.0.2.7"));
        // With no time in its meta file it still gets a valid upload time.
        QVERIFY(store->record(QStringLiteral("c000000000000002"))->uploaded.isValid());
        // addcat=0 keeps it out of listings: it is unlisted.
        QCOMPARE(store->record(QStringLiteral("c000000000000002"))->status, Status::Unlisted);
        QVERIFY(!store->record(QStringLiteral("c000000000000003")));
        QVERIFY(!store->record(QStringLiteral("c000000000000004")));
        QCOMPARE(store->record(QStringLiteral("c000000000000005"))->makerKey,
                 MakerKey::hash("zed"));

        // A later start adds only what arrived since, such as the record of a puzzle whose
        // receiver stopped before keeping it; a deleted puzzle does not come back.
        QCOMPARE(store->remove(QStringLiteral("c000000000000002")), CatalogStore::Change::Done);
        QDir(data->filePath(QStringLiteral("www/p/c000000000000002"))).removeRecursively();
        QFile::remove(data->filePath(QStringLiteral("meta/c000000000000002.ini")));
        publish(QStringLiteral("c000000000000006"), "[puzzle]\nsize=2x2\naddcat=1\n");
        // Only record 6 is new; record 2 had its record, folder and meta file removed, so it is
        // not imported again.
        QCOMPARE(CatalogImport::importMeta(*store, data->path(), &error), 1);
        QCOMPARE(store->record(QStringLiteral("c000000000000006"))->status, Status::Pending);
        QVERIFY(!store->record(QStringLiteral("c000000000000002")));
        // Running once more adds nothing, so the import can repeat on every start.
        QCOMPARE(CatalogImport::importMeta(*store, data->path(), &error), 0);
    }

    // Each row gives the kv-admin arguments after the data and database options, the expected exit
    // code, output and error text, and what becomes of puzzle 3 afterwards.
    void adminCommands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("statusAfter"); // of puzzle 3, or "gone"
        const QString three = QStringLiteral("a000000000000003");
        // Only the first line of the help is compared; see the prefix check below.
        QTest::newRow("help") << QStringList { QStringLiteral("--help") } << 0
                              << "Usage: kv-admin [--data DIR] [--db URL] COMMAND"
                              << ""
                              << "pending";
        // Columns are tab-separated: id, status, grid, upload time, adult or "-", maker name,
        // client, page path, tags. Puzzle 3 is the only pending one, and its maker shows as the
        // registered "Anna".
        QTest::newRow("pending, oldest first")
            << QStringList { QStringLiteral("pending") } << 0
            << "a000000000000003\tpending\t6x4\t2026-05-01 12:03:00\t-\tAnna\t127.0.0.1\t"
               "/p/a000000000000003/puzzle.htm\tsea\n"
            << ""
            << "pending";
        QTest::newRow("approve") << QStringList { QStringLiteral("approve"), three } << 0
                                 << "approved " + three + "\n"
                                 << ""
                                 << "approved";
        QTest::newRow("reject") << QStringList { QStringLiteral("reject"), three } << 0
                                << "rejected " + three + "\n"
                                << ""
                                << "rejected";
        QTest::newRow("delete") << QStringList { QStringLiteral("delete"), three } << 0
                                << "deleted " + three + "\n"
                                << ""
                                << "gone";
        // --user matches the maker name, so ben's adult record 2 is listed.
        QTest::newRow("list by user")
            << QStringList { QStringLiteral("list"), QStringLiteral("--user"),
                             QStringLiteral("ben") }
            << 0
            << "a000000000000002\tapproved\t6x4\t2026-05-01 12:02:00\tadult\tben\t127.0.0.1\t"
               "/p/a000000000000002/puzzle.htm\tsea\n"
            << ""
            << "pending";
        // The tag is matched in any case, and the tags column joins the puzzle's tags with ", ".
        QTest::newRow("list by tag")
            << QStringList { QStringLiteral("list"), QStringLiteral("--tag"),
                             QStringLiteral("MOUNTAINS") }
            << 0
            << "a000000000000004\tapproved\t6x4\t2026-05-01 "
               "12:04:00\t-\tAnna\t127.0.0.1\t/p/a000000000000004/puzzle.htm\tmountains, "
               "100%_real\n"
            << ""
            << "pending";
        // A well-formed id with no record exits 1, with the reason on the error stream.
        QTest::newRow("unknown puzzle")
            << QStringList { QStringLiteral("approve"), QStringLiteral("ffffffffffffffff") } << 1
            << ""
            << "kv-admin: no puzzle ffffffffffffffff\n"
            << "pending";
        QTest::newRow("delete unknown puzzle")
            << QStringList { QStringLiteral("delete"), QStringLiteral("ffffffffffffffff") } << 1
            << ""
            << "kv-admin: no puzzle ffffffffffffffff\n"
            << "pending";
        // An id that is not 16 hex digits is refused as a usage error, exit 2, before any file is
        // touched.
        QTest::newRow("a path for an id")
            << QStringList { QStringLiteral("delete"), QStringLiteral("../../etc") } << 2 << ""
            << "kv-admin: not a puzzle id: ../../etc (16 digits 0-9, a-f)\nTry 'kv-admin --help'.\n"
            << "pending";
        // Usage errors exit 2 and point to --help.
        QTest::newRow("no command") << QStringList() << 2 << ""
                                    << "kv-admin: no command\nTry 'kv-admin --help'.\n"
                                    << "pending";
        QTest::newRow("unknown command")
            << QStringList { QStringLiteral("purge") } << 2 << ""
            << "kv-admin: unknown command purge\nTry 'kv-admin --help'.\n"
            << "pending";
        QTest::newRow("approve without id") << QStringList { QStringLiteral("approve") } << 2 << ""
                                            << "kv-admin: approve needs one puzzle id\nTry "
                                               "'kv-admin --help'.\n"
                                            << "pending";
        // The filters only go with list; pending refuses them.
        QTest::newRow("filter on pending")
            << QStringList { QStringLiteral("pending"), QStringLiteral("--tag"),
                             QStringLiteral("sea") }
            << 2 << ""
            << "kv-admin: --user and --tag go with list\nTry 'kv-admin --help'.\n"
            << "pending";
        QTest::newRow("option without value")
            << QStringList { QStringLiteral("list"), QStringLiteral("--user") } << 2 << ""
            << "kv-admin: --user needs a value\nTry 'kv-admin --help'.\n"
            << "pending";
        QTest::newRow("unknown option")
            << QStringList { QStringLiteral("list"), QStringLiteral("-x") } << 2 << ""
            << "kv-admin: unknown option -x\nTry 'kv-admin --help'.\n"
            << "pending";
    }
    // Rows that change puzzle 3 get a catalogue of their own; the rest reuse the shared sample.
    // The store is closed before kv-admin opens the same catalogue.
    void adminCommands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, statusAfter);
        {
            const std::unique_ptr<CatalogStore> store = sampleStore(statusAfter != "pending");
            QVERIFY(store);
        }
        const QString three = QStringLiteral("a000000000000003");
        // Gives puzzle 3 a published folder and a meta file, so a delete can be seen removing
        // them.
        writeFile(data->filePath(QStringLiteral("www/p/") + three + QStringLiteral("/puzzle.htm")),
                  "x");
        writeFile(data->filePath(QStringLiteral("meta/") + three + QStringLiteral(".ini")), "x");

        // --db is passed only on the PostgreSQL row; without it kv-admin opens the SQLite file in
        // the data folder.
        QStringList all = { QStringLiteral("--data"), data->path() };
        if (!dbUrl.isEmpty())
            all << QStringLiteral("--db") << dbUrl;
        QString outText, errText;
        QTextStream outStream(&outText), errStream(&errText);
        QCOMPARE(AdminCommand::run(all + args, outStream, errStream), exitCode);
        outStream.flush();
        errStream.flush();
        // The help is long, so only its first line is compared.
        if (out.startsWith(QLatin1String("Usage")))
            QVERIFY2(outText.startsWith(out), qPrintable(outText));
        else
            QCOMPARE(outText, out);
        QCOMPARE(errText, err);

        const std::unique_ptr<CatalogStore> store = openStore();
        QVERIFY(store);
        const std::optional<CatalogRecord> after = store->record(three);
        const bool filesThere = QFile::exists(data->filePath(QStringLiteral("www/p/") + three));
        // A delete removes the record, the published folder and the meta file, and leaves nothing
        // in staging.
        if (statusAfter == QLatin1String("gone")) {
            QVERIFY(!after);
            QVERIFY(!filesThere);
            QVERIFY(!QFile::exists(data->filePath(QStringLiteral("meta/") + three + ".ini")));
            QVERIFY(QDir(data->filePath(QStringLiteral("staging"))).isEmpty());
        } else {
            // Every other row must leave the record in the named state with its files in place.
            QVERIFY(after);
            QCOMPARE(CatalogRecord::statusName(after->status), statusAfter);
            QVERIFY(filesThere);
        }
    }

    // The record is absent but the published folder remains. Delete still exits 0 and removes the
    // folder, unlike the unknown-puzzle row, where there were no files.
    void deleteTakesFilesLeftWithoutRecord()
    {
        QVERIFY(freshCatalogue());
        // An earlier delete cut short after the record went: the files can still be removed.
        const QString id = QStringLiteral("d000000000000001");
        writeFile(data->filePath(QStringLiteral("www/p/") + id + QStringLiteral("/puzzle.htm")),
                  "x");
        QStringList args = { QStringLiteral("--data"), data->path() };
        if (!dbUrl.isEmpty())
            args << QStringLiteral("--db") << dbUrl;
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        QCOMPARE(AdminCommand::run(args << QStringLiteral("delete") << id, out, err), 0);
        QVERIFY(!QFile::exists(data->filePath(QStringLiteral("www/p/") + id)));
    }
};

// Pages, queries and requests, without a database where none is needed.
class CatalogPagesTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row maps text to its HTML form: markup characters and both quote kinds are escaped, an
    // existing entity is escaped again, a control character becomes the replacement character, and
    // other scripts pass unchanged.
    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("plain") << QStringLiteral("sea") << QStringLiteral("sea");
        QTest::newRow("tag") << QStringLiteral("<script>") << QStringLiteral("&lt;script&gt;");
        QTest::newRow("attribute break") << QStringLiteral("\"'><img src=x>")
                                         << QStringLiteral("&quot;&#39;&gt;&lt;img src=x&gt;");
        QTest::newRow("entity") << QStringLiteral("&amp;") << QStringLiteral("&amp;amp;");
        QTest::newRow("control") << QStringLiteral("a\x01"
                                                   "b")
                                 << QStringLiteral("a\uFFFDb");
        QTest::newRow("non-Latin") << QStringLiteral("海 ✓") << QStringLiteral("海 ✓");
    }
    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(Html::text(text).toString(), html);
    }

    void hostileTextStaysText_data()
    {
        QTest::addColumn<QByteArray>("queryString");
        QTest::newRow("tag") << QByteArray("tag=%3Cscript%3Ealert(1)%3C%2Fscript%3E");
        QTest::newRow("user") << QByteArray("user=%22%3E%3Cimg+src%3Dx+onerror%3Dalert(1)%3E");
        QTest::newRow("search") << QByteArray("q=%27%22%3E%3Cscript%3E");
    }
    // Hostile text reaches the page by three paths: the query, the record's tags and the record's
    // maker name. Each must appear escaped, never as markup.
    void hostileTextStaysText()
    {
        QFETCH(QByteArray, queryString);
        const CatalogQuery query = CatalogQuery::parse(queryString);
        std::vector<CatalogRecord> records = { makeRecord(
            QStringLiteral("e000000000000001"), Status::Approved, QStringLiteral("key"),
            QStringLiteral("<script>alert(1)</script>, a&b"), 1) };
        records[0].makerName = QStringLiteral("\"><img src=x onerror=alert(1)>");
        const QString page
            = CatalogPages::listing(QStringLiteral("/catalog/"), query, records).toString();
        // Matching is case-insensitive, so a change of letter case cannot slip the markup through.
        QVERIFY(!page.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        QVERIFY(!page.contains(QLatin1String("<img src=x"), Qt::CaseInsensitive));
        QVERIFY(page.contains(QLatin1String("&lt;script&gt;alert(1)&lt;/script&gt;")));
        QVERIFY(page.contains(QLatin1String("a&amp;b")));
        // The links carry the texts percent-encoded.
        QVERIFY(
            page.contains(QLatin1String("/catalog/?tag=%3Cscript%3Ealert%281%29%3C%2Fscript%3E")));
    }

    // A link may carry direction characters in what it asks for: they stay inside their own
    // part of the heading and cannot turn the page's words around.
    void directionCharactersAreIsolated()
    {
        // The name arrives percent-encoded in the query and is decoded with its override
        // character.
        const QString page
            = CatalogPages::listing(QStringLiteral("/catalog/"),
                                    CatalogQuery::parse("user=%E2%80%AEevil+user"), {})
                  .toString();
        // In the heading the name sits inside a bdi element; the title cannot hold markup, so
        // there it appears as plain text.
        QVERIFY(page.contains(QStringLiteral("<h2>Puzzles by <bdi>\u202Eevil user</bdi></h2>")));
        QVERIFY(page.contains(QStringLiteral("<title>Puzzles by \u202Eevil user - ")));
    }

    // One row for each kind of listing that has no records, with the message it must show.
    void emptyStatesSaySo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("queryString");
        QTest::addColumn<QString>("says");
        QTest::newRow("front page") << "/" << QByteArray() << "No puzzles yet.";
        QTest::newRow("tag") << "/catalog/" << QByteArray("tag=sea")
                             << "No puzzles with this tag yet.";
        QTest::newRow("user") << "/catalog/" << QByteArray("user=anna")
                              << "No puzzles by this user yet.";
        QTest::newRow("search") << "/catalog/" << QByteArray("q=x")
                                << "No puzzles match your search.";
        // An empty page past the first gets its own message rather than "No puzzles yet."
        QTest::newRow("past the last page")
            << "/" << QByteArray("page=5") << "No more puzzles here.";
    }
    // Besides the message, an empty listing must have no puzzle list and no script.
    void emptyStatesSaySo()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, queryString);
        QFETCH(QString, says);
        const QString page
            = CatalogPages::listing(path, CatalogQuery::parse(queryString), {}).toString();
        QVERIFY2(page.contains(says), qPrintable(page));
        QVERIFY(!page.contains(QLatin1String("<ul class=\"puzzles\"")));
        QVERIFY(!page.contains(QLatin1String("<script")));
        // An empty tags page says so as well.
        QVERIFY(CatalogPages::tags({}, {}).toString().contains(QLatin1String("No tags yet.")));
    }

    // One record more than a page is passed in. Only PageSize are shown, and the extra record is
    // what makes the next link appear.
    void pagesOfFortyEight()
    {
        std::vector<CatalogRecord> records;
        for (int i = 0; i < CatalogPages::PageSize + 1; ++i)
            records.push_back(
                makeRecord(QStringLiteral("f0000000000000%1").arg(i, 2, 10, QLatin1Char('0')),
                           Status::Approved, QStringLiteral("anna"), QStringLiteral("sea"), i));
        CatalogQuery query = CatalogQuery::parse("tag=sea&adult=1");
        QString page
            = CatalogPages::listing(QStringLiteral("/catalog/"), query, records).toString();
        // Counts the cards by their link to a puzzle page.
        QCOMPARE(page.count(QLatin1String("<li><a href=\"/p/")), CatalogPages::PageSize);
        // The next link keeps the tag and adult choices, with its ampersands escaped in the
        // attribute.
        QVERIFY(page.contains(
            QLatin1String("<a href=\"/catalog/?tag=sea&amp;adult=1&amp;page=2\" rel=\"next\">")));
        QVERIFY(!page.contains(QLatin1String("rel=\"prev\"")));

        // On page 2 with three records there is no record beyond the page, so there is no next
        // link. The previous link leaves out page=1.
        query.page = 2;
        records.resize(3);
        page = CatalogPages::listing(QStringLiteral("/catalog/"), query, records).toString();
        QVERIFY(page.contains(
            QLatin1String("<a href=\"/catalog/?tag=sea&amp;adult=1\" rel=\"prev\">")));
        QVERIFY(!page.contains(QLatin1String("rel=\"next\"")));
    }

    // One adult puzzle with a registered maker name and one guest's puzzle, shown with adult
    // puzzles on.
    void cardsShowWhatThePuzzleIs()
    {
        CatalogRecord adult
            = makeRecord(QStringLiteral("f100000000000001"), Status::Approved,
                         QStringLiteral("anna's key"), QStringLiteral("Sea, boats"), 1, true);
        adult.makerName = QStringLiteral("anna");
        const CatalogRecord guest = makeRecord(QStringLiteral("f100000000000002"), Status::Approved,
                                               QStringLiteral("no key"), QStringLiteral("sea"), 2);
        const QString page = CatalogPages::listing(QStringLiteral("/"),
                                                   CatalogQuery::parse("adult=1"), { adult, guest })
                                 .toString();
        // A user id that is no issued key is never shown, nor linked.
        QVERIFY(page.contains(QLatin1String("<p class=\"by\">by guest</p>")));
        // The guest record's typed id must not leak into the page at all.
        QVERIFY(!page.contains(QLatin1String("no key")));
        // The adult card shows its preview, grid, adult badge, a tag link and a maker link that
        // both keep adult=1, and a play link. The page offers to hide adult puzzles and carries a
        // viewport tag.
        for (const char *part :
             { "<img src=\"/p/f100000000000001/preview.jpg\"", "6 × 4 pieces",
               "<span class=\"adult\">Adult</span>",
               "<a href=\"/catalog/?tag=Sea&amp;adult=1\">Sea</a>",
               "<a href=\"/catalog/?user=anna&amp;adult=1\">anna</a>",
               "<a href=\"/p/f100000000000001/puzzle.htm\" class=\"play\">Play</a>",
               "<a href=\"/\">Hide adult puzzles</a>", "name=\"viewport\"" })
            QVERIFY2(page.contains(QString::fromUtf8(part)), part);
        // Without adult=1 in the query the page offers to show adult puzzles instead.
        const QString hidden = CatalogPages::listing(QStringLiteral("/"), {}, {}).toString();
        QVERIFY(hidden.contains(QLatin1String("<a href=\"/?adult=1\">Show adult puzzles</a>")));
    }

    // Each row gives a query string and the tag, user, search words, adult flag and page the
    // parser must make of it.
    void queries_data()
    {
        QTest::addColumn<QByteArray>("queryString");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("adult");
        QTest::addColumn<int>("page");
        QTest::newRow("empty") << QByteArray() << ""
                               << "" << QStringList() << false << 1;
        // Both '+' and %20 decode to a space, and the search splits at commas and runs of spaces
        // into three words.
        QTest::newRow("all") << QByteArray("tag=sea+side&user=a%20b&q=x,y++z&adult=1&page=3")
                             << "sea side"
                             << "a b" << QStringList { "x", "y", "z" } << true << 3;
        // The tag is trimmed but the user name keeps its spaces.
        QTest::newRow("tag trimmed, user kept") << QByteArray("tag=++sea++&user=+a+") << "sea"
                                                << " a " << QStringList() << false << 1;
        QTest::newRow("UTF-8") << QByteArray("tag=%E6%B5%B7") << QString::fromUtf8("海") << ""
                               << QStringList() << false << 1;
        // A broken percent escape drops that value and leaves the other keys alone.
        QTest::newRow("broken escape ignored") << QByteArray("tag=%zz&user=b") << ""
                                               << "b" << QStringList() << false << 1;
        // A page that is zero, not a number or too large for an int falls back to 1.
        QTest::newRow("page zero") << QByteArray("page=0") << ""
                                   << "" << QStringList() << false << 1;
        QTest::newRow("page not a number") << QByteArray("page=2x") << ""
                                           << "" << QStringList() << false << 1;
        QTest::newRow("page too far") << QByteArray("page=99999999999") << ""
                                      << "" << QStringList() << false << 1;
        // Adult is on only for the exact value 1.
        QTest::newRow("adult only as 1") << QByteArray("adult=yes") << ""
                                         << "" << QStringList() << false << 1;
        QTest::newRow("last of a repeated key") << QByteArray("tag=a&tag=b") << "b"
                                                << "" << QStringList() << false << 1;
        // Keys with no value, empty keys, unknown keys and empty pairs are ignored.
        QTest::newRow("no value, unknown keys") << QByteArray("tag&=x&zz=1&&") << ""
                                                << "" << QStringList() << false << 1;
        // A thousand letters are cut to MaxTextLength.
        QTest::newRow("long text cut") << "tag=" + QByteArray(1000, 'a')
                                       << QString(CatalogQuery::MaxTextLength, QLatin1Char('a'))
                                       << "" << QStringList() << false << 1;
        // Characters beyond 16 bits count once, as an upload counts them, and are never halved.
        const QString smile = QString::fromUcs4(U"\U0001F600");
        // Three hundred copies of a character outside 16 bits are cut to MaxTextLength characters,
        // not code units, so no surrogate half is left.
        QTest::newRow("long text cut in characters")
            << "tag=" + QUrl::toPercentEncoding(smile.repeated(300))
            << smile.repeated(CatalogQuery::MaxTextLength) << "" << QStringList() << false << 1;
    }
    // Checks each parsed field, then rebuilds the query from its own address and parses it again.
    void queries()
    {
        QFETCH(QByteArray, queryString);
        const CatalogQuery query = CatalogQuery::parse(queryString);
        QTEST(query.tag, "tag");
        QTEST(query.user, "user");
        QTEST(query.words(), "words");
        QTEST(query.adult, "adult");
        QTEST(query.page, "page");
        // Its own address gives the same query back.
        const QString address = query.address(QStringLiteral("/catalog/"));
        // The address's query follows its '?', and parsing it must give back the tag, user, search
        // text and page.
        const CatalogQuery again
            = CatalogQuery::parse(address.mid(address.indexOf('?') + 1).toUtf8());
        QCOMPARE(again.tag, query.tag);
        QCOMPARE(again.user, query.user);
        QCOMPARE(again.search, query.search);
        QCOMPARE(again.page, query.page);
    }

    // Each row gives typed text and the name kept, or empty when it is refused.
    void makerNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept"); // empty: refused
        QTest::newRow("plain") << QStringLiteral("Anna") << QStringLiteral("Anna");
        // Runs of spaces collapse to one, and the ends are trimmed.
        QTest::newRow("spaces collapsed")
            << QStringLiteral("  Anna   Lee ") << QStringLiteral("Anna Lee");
        QTest::newRow("other scripts") << QStringLiteral("Аня 海") << QStringLiteral("Аня 海");
        QTest::newRow("markup is text") << QStringLiteral("<b>") << QStringLiteral("<b>");
        // Forty characters outside 16 bits are accepted and forty-one letters are refused, so the
        // limit counts characters.
        QTest::newRow("40 emoji") << QString::fromUcs4(U"\U0001F600").repeated(40)
                                  << QString::fromUcs4(U"\U0001F600").repeated(40);
        QTest::newRow("41 characters") << QString(41, QLatin1Char('a')) << QString();
        // Direction, invisible, format, filler, no-break and control characters are refused rather
        // than removed.
        QTest::newRow("right-to-left override")
            << QStringLiteral("\u202Eevil\u202C user") << QString();
        QTest::newRow("isolate") << QStringLiteral("a\u2067b") << QString();
        QTest::newRow("zero-width space") << QStringLiteral("an\u200Bna") << QString();
        QTest::newRow("zero-width joiner") << QStringLiteral("an\u200Dna") << QString();
        QTest::newRow("byte order mark") << QStringLiteral("\uFEFFanna") << QString();
        QTest::newRow("tag character") << QString::fromUcs4(U"anna\U000E0041") << QString();
        QTest::newRow("Hangul filler") << QStringLiteral("\u3164") << QString();
        QTest::newRow("no-break space") << QStringLiteral("an\u00A0na") << QString();
        QTest::newRow("control") << QStringLiteral("an\x01na") << QString();
        // Nothing left after trimming is refused.
        QTest::newRow("empty") << QStringLiteral(" ") << QString();
        // GUEST is refused.
        QTest::newRow("guest") << QStringLiteral("GUEST") << QString();
    }
    // The error is set exactly when the name is refused.
    void makerNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QString error;
        const std::optional<QString> name = MakerName::check(typed, &error);
        QCOMPARE(name.value_or(QString()), kept);
        QCOMPARE(error.isEmpty(), !kept.isEmpty());
    }

    // Each pair must give the same key: case, full width, sharp s against SS, a composed accent
    // against a combining one, and a ligature against its letters.
    void makerNamesCompareByLook_data()
    {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::newRow("case") << QStringLiteral("Anna") << QStringLiteral("aNNA");
        QTest::newRow("full width") << QStringLiteral("Anna") << QStringLiteral("ＡＮＮＡ");
        QTest::newRow("sharp s") << QStringLiteral("Straße") << QStringLiteral("STRASSE");
        QTest::newRow("composed accent")
            << QStringLiteral("Zo\u00EB") << QStringLiteral("zoe\u0308");
        QTest::newRow("ligature") << QStringLiteral("\uFB01sh") << QStringLiteral("fish");
    }
    void makerNamesCompareByLook()
    {
        QFETCH(QString, one);
        QFETCH(QString, other);
        QCOMPARE(MakerName::key(one), MakerName::key(other));
    }

    // Issued keys are 32 lowercase hex digits, and two issues differ. The hash ignores surrounding
    // whitespace and is 64 characters long; nothing typed gives no hash at all.
    void makerKeys()
    {
        const QString key = MakerKey::issue();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch());
        QVERIFY(MakerKey::issue() != key);
        QCOMPARE(MakerKey::hash(" " + key.toLatin1() + "\t"), MakerKey::hash(key.toLatin1()));
        QCOMPARE(MakerKey::hash(key.toLatin1()).size(), 64);
        QCOMPARE(MakerKey::hash(""), QString());
    }

    // What uploads typed reaches the operator's terminal as it is: nothing in it can reverse
    // the line, end it, or hide.
    void adminColumnsShowHiddenCharacters_data()
    {
        // Each row gives text from an upload and how a kv-admin column must show it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("sea, 海") << QStringLiteral("sea, 海");
        QTest::newRow("bidi override")
            << QStringLiteral("\u202Eevil\u202C user") << QStringLiteral("\\u202eevil\\u202c user");
        QTest::newRow("tab and line break")
            << QStringLiteral("a\tb\nc") << QStringLiteral("a\\u0009b\\u000ac");
        QTest::newRow("escape sequence")
            << QStringLiteral("\x1B[2J") << QStringLiteral("\\u001b[2J");
        QTest::newRow("line separator")
            << QStringLiteral("a\u2028b") << QStringLiteral("a\\u2028b");
        // Characters beyond 16 bits are written as \U and eight hex digits.
        QTest::newRow("beyond 16 bits")
            << QString::fromUcs4(U"a\U000E0041") << QStringLiteral("a\\U000e0041");
        // The backslash itself is doubled, so typed text that looks like an escape cannot pass for
        // one.
        QTest::newRow("backslash") << QStringLiteral("a\\u202e") << QStringLiteral("a\\\\u202e");
    }
    void adminColumnsShowHiddenCharacters()
    {
        QFETCH(QString, text);
        QTEST(AdminCommand::column(text), "shown");
    }

    // Each row gives a password, a stored hash and whether they match. The stored form is scheme,
    // iterations, hex salt and hex digest, separated by '$'.
    void moderatorPasswords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("matches");
        // RFC 7914's vector for PBKDF2-HMAC-SHA256 ("passwd", "salt", one iteration).
        const QString known = QStringLiteral("pbkdf2-sha256$1$")
            + QLatin1String(QByteArray("salt").toHex())
            + QStringLiteral("$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
        QTest::newRow("known vector") << "passwd" << known << true;
        QTest::newRow("other password") << "passwe" << known << false;
        // A hash made with 1000 iterations matches its own password, and one changed letter fails.
        QTest::newRow("made here")
            << "a long secret" << ModeratorAccess::hashPassword("a long secret", 1000) << true;
        QTest::newRow("made here, other")
            << "a long secreT" << ModeratorAccess::hashPassword("a long secret", 1000) << false;
        // Nothing stored matches nothing, even an empty password.
        QTest::newRow("nothing stored") << ""
                                        << "" << false;
        // The same digest under another scheme name is refused.
        QTest::newRow("other scheme")
            << "passwd" << QString(known).replace("pbkdf2-sha256", "md5") << false;
    }
    void moderatorPasswords()
    {
        QFETCH(QString, password);
        QFETCH(QString, stored);
        QTEST(ModeratorAccess::passwordMatches(password, stored), "matches");
    }

    // Only the machine itself counts as local: a proxy on it forwards other people.
    void moderatorIsLocal_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("forwardedFor");
        QTest::addColumn<bool>("local");
        QTest::newRow("IPv4 loopback") << "127.0.0.1"
                                       << "" << true;
        // Both loopback addresses count as local.
        QTest::newRow("IPv6 loopback") << "::1"
                                       << "" << true;
        QTest::newRow("elsewhere") << "192.0.2.4"
                                   << "" << false;
        // A forwarded-for header makes a loopback peer not local, whatever address it names.
        QTest::newRow("through a proxy here") << "127.0.0.1"
                                              << "192.0.2.4" << false;
    }
    void moderatorIsLocal()
    {
        QFETCH(QString, address);
        QFETCH(QString, forwardedFor);
        // The access check reads the request's environment the way a CGI request supplies it.
        QHash<QString, QString> env { { QStringLiteral("REMOTE_ADDR"), address } };
        if (!forwardedFor.isEmpty())
            env.insert(QStringLiteral("HTTP_X_FORWARDED_FOR"), forwardedFor);
        QTEST(ModeratorAccess::isLocal(env), "local");
    }

    // Each row gives typed tags and the list kept.
    void tagsAreSplitAtCommas_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("plain") << "sea, boats" << QStringList { "sea", "boats" };
        // Each tag is trimmed, and empty tags are dropped.
        QTest::newRow("spaces and empties")
            << "  sea ,, ,boats  , " << QStringList { "sea", "boats" };
        // A repeat in another case is dropped, and the first spelling is kept.
        QTest::newRow("repeat in another case") << "Sea, sea, SEA" << QStringList { "Sea" };
        // A tab between words collapses with the spaces into a single space.
        QTest::newRow("inner spaces") << "sailing \t boats" << QStringList { "sailing boats" };
        QTest::newRow("nothing") << "" << QStringList();
    }
    void tagsAreSplitAtCommas()
    {
        QFETCH(QString, typed);
        QTEST(CatalogRecord::splitTags(typed), "tags");
    }

    // FastCGI name-value pairs: a length byte below 128 is the length itself, and one with the
    // high bit set starts a four-byte length with that bit masked.
    void fastCgiParams_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        const QByteArray longValue(300, 'v');
        // Length 11 for REQUEST_URI and 1 for "/": two length bytes and twelve bytes of text make
        // 14.
        QTest::newRow("short") << QByteArray("\x0b\x01REQUEST_URI/", 14) << true << "REQUEST_URI"
                               << "/";
        // The value length takes four bytes, 0x0000012c with the high bit masked, which is 300.
        QTest::newRow("long value") << QByteArray("\x01\x80\x00\x01\x2cq", 6) + longValue << true
                                    << "q" << QString::fromLatin1(longValue);
        QTest::newRow("empty value")
            << QByteArray("\x0c\x00QUERY_STRING", 14) << true << "QUERY_STRING"
            << "";
        // The value is decoded from UTF-8: three bytes give one character.
        QTest::newRow("UTF-8 value")
            << QByteArray("\x01\x03q\xe6\xb5\xb7", 6) << true << "q" << QString::fromUtf8("海");
        // A name of 5 and a value of 5 need 10 bytes, but only 3 follow, so parsing fails.
        QTest::newRow("length past the end") << QByteArray::fromHex("0505") + "abc" << false << ""
                                             << "";
        // A four-byte length cut after two of its bytes makes parsing fail.
        QTest::newRow("cut long length") << QByteArray("\x01\x80\x00", 3) << false << ""
                                         << "";
    }
    void fastCgiParams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(bool, ok);
        // A malformed stream gives no hash at all rather than a partial one.
        const std::optional<QHash<QString, QString>> params = FastCgi::parseParams(stream);
        QCOMPARE(params.has_value(), ok);
        if (ok) {
            QFETCH(QString, name);
            QTEST(params->value(name, QStringLiteral("<none>")), "value");
        }
    }

    void fastCgiResponseInRecords()
    {
        // 70,000 bytes take two STDOUT records, then the empty one and END_REQUEST.
        const QByteArray output(70000, 'x');
        // Request id 7 must appear in every record header.
        const QByteArray answer = FastCgi::response(7, output);
        QByteArray body;
        QList<int> types;
        // Walks the 8-byte FastCGI headers: version, type, request id, content length and padding
        // length.
        for (qsizetype at = 0; at + 8 <= answer.size();) {
            QCOMPARE(int(quint8(answer[at])), 1);
            QCOMPARE((quint8(answer[at + 2]) << 8) | quint8(answer[at + 3]), 7);
            const int length = (quint8(answer[at + 4]) << 8) | quint8(answer[at + 5]);
            const int padding = quint8(answer[at + 6]);
            // Content plus padding is a multiple of 8 in every record.
            QCOMPARE((length + padding) % 8, 0);
            types << quint8(answer[at + 1]);
            if (types.last() == FastCgi::Stdout)
                body += answer.mid(at + 8, length);
            at += 8 + length + padding;
        }
        // The content length field holds at most 65535, so two STDOUT records carry the body, an
        // empty one ends the stream, and END_REQUEST comes last.
        QCOMPARE(types, (QList<int> { 6, 6, 6, 3 }));
        QCOMPARE(body, output);
    }

    // Each row gives the method, URI and database address, the status expected, and text the body
    // must hold. An empty address means the SQLite file in the data folder.
    void requests_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("db");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("front page") << "GET"
                                    << "/"
                                    << "" << 200 << "No puzzles yet.";
        QTest::newRow("tag page") << "GET"
                                  << "/catalog/?tag=sea"
                                  << "" << 200 << "No puzzles with this tag yet.";
        QTest::newRow("tags") << "HEAD"
                              << "/catalog/tags/"
                              << "" << 200 << "No tags yet.";
        QTest::newRow("elsewhere") << "GET"
                                   << "/catalog/x"
                                   << "" << 404 << "Not found";
        QTest::newRow("without the slash") << "GET"
                                           << "/catalog"
                                           << "" << 404 << "Not found";
        // POST is refused with 405, and its body carries the same "Not found" text.
        QTest::newRow("post") << "POST"
                              << "/"
                              << "" << 405 << "Not found";
        // A server that cannot be reached and an unsupported address both give 503 rather than
        // failing the process.
        QTest::newRow("no database server")
            << "GET"
            << "/"
            << "postgresql://nobody@/none?host=/nonexistent" << 503 << "not available right now";
        QTest::newRow("not a database address")
            << "GET"
            << "/"
            << "mysql://x/y" << 503 << "not available right now";
    }
    void requests()
    {
        QFETCH(QString, method);
        QFETCH(QString, uri);
        QFETCH(QString, db);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir data;
        // With no '?', indexOf is -1 and the whole URI becomes the query string, which the parser
        // reads as a key with no value.
        const QHash<QString, QString> env
            = { { QStringLiteral("REQUEST_METHOD"), method },
                { QStringLiteral("REQUEST_URI"), uri },
                { QStringLiteral("QUERY_STRING"), uri.mid(uri.indexOf('?') + 1) } };
        // A new site over an empty data folder for each request.
        const CatalogSite::Response response = CatalogSite(data.path(), db).handle(env);
        QCOMPARE(response.status, status);
        QVERIFY2(response.body.contains(says.toUtf8()), response.body.constData());
        // The problem text is set exactly for 503 answers.
        QCOMPARE(response.problem.isEmpty(), status != 503);
        const QByteArray cgi = response.cgiOutput();
        // The CGI output starts with the status line, and every answer carries the content
        // security policy, error pages too.
        QVERIFY(cgi.startsWith("Status: " + QByteArray::number(status)));
        QVERIFY(cgi.contains("\r\nContent-Security-Policy: default-src 'none';"));
    }
};

PICTAVIA_TEST(CatalogStoreTest)
PICTAVIA_TEST(CatalogPagesTest)
#include "tst_catalog.moc"
