/*
 * Drives one publish into each fault point of the receiver and checks the data folder afterwards.
 * Every test runs twice, once on the site's default catalogue and once on its own fresh PostgreSQL
 * database. The fault name is written to "fault-at" after the site is ready and removed right
 * after the upload, so only that one publish is cut short. Rows where the puzzle is not kept
 * expect an empty but consistent site. Kept rows then recover, by restarting the site or by a
 * healthy upload, and consistentPuzzles confirms the result.
 */
#include "CatalogStore.h"
#include "PublishRun.h"
#include "RunningPostgres.h"
#include "RunningSite.h"
#include "TestRegistry.h"

#include <memory>
#include <set>

#include <QTest>

namespace {

// True only when the file opened and every byte was written; a short write counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Collects entry names, files and folders alike, dropping entries without the suffix and stripping
// it from the rest, so "abc.ini" with ".ini" gives "abc". An empty suffix keeps every name
// unchanged.
std::set<QString> names(const QString &folder, const QString &suffix = {})
{
    std::set<QString> found;
    for (QString name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (!suffix.isEmpty() && !name.endsWith(suffix))
            continue;
        name.chop(suffix.size());
        found.insert(name);
    }
    return found;
}

}

// A publish cut short at each of its steps, by a receiver built with fault points (it fails or
// dies at the step named in the data folder's "fault-at"): whatever happened, a puzzle's files,
// its meta file and its catalogue record are all there or all gone, and a puzzle whose receiver
// died after publishing it reaches the moderation queue at the site's next start or next upload.
class SiteFaultsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RunningPostgres> postgres;
    std::unique_ptr<QTemporaryDir> work;
    TPuzzleCreator puzzle;
    // Numbers the PostgreSQL databases so each row gets its own: faults1, faults2 and so on.
    int databases = 0;

    // The error text is dropped: callers only test whether the answer is empty, which the faulted
    // upload must be and a healthy one must not be.
    QByteArray upload(const RunningSite &site)
    {
        QString error;
        return publishPuzzle(puzzle, QUrl(site.root() + QStringLiteral("/cgi-bin/kv-upload.pl")),
                             &error, { "tester", "sea", true, false });
    }
    // An empty dbUrl passes no --db option, leaving the site on its default catalogue. The output
    // is logged when startup fails, so the caller's QVERIFY has context.
    std::unique_ptr<RunningSite> start(const QString &folder, const QString &dbUrl)
    {
        auto site = std::make_unique<RunningSite>(
            64, dbUrl.isEmpty() ? QStringList() : QStringList { QStringLiteral("--db"), dbUrl },
            QStringLiteral(KV_UPLOAD_FAULTS), QStringLiteral(SITE_SERVE), folder);
        if (!site->ready)
            qWarning("%s", qPrintable(site->output()));
        return site;
    }
    // The site's puzzles, meta files and records name the same ids, all pending; nothing is
    // left in staging. Answers the ids.
    std::set<QString> consistentPuzzles(const QString &folder, const QString &dbUrl)
    {
        // Failures answer a one-element set holding a message, so a QCOMPARE against the expected
        // ids fails and prints the reason.
        QString error;
        const std::unique_ptr<CatalogStore> store = CatalogStore::open(folder, dbUrl, &error);
        if (!store) {
            qWarning("%s", qPrintable(error));
            return { QStringLiteral("no catalogue") };
        }
        CatalogFilter all;
        all.includeAdult = true;
        std::set<QString> records;
        // Only the first 100 records are read; these tests leave at most two.
        for (const CatalogRecord &record : store->list(all, 0, 100)) {
            records.insert(record.id);
            if (record.status != CatalogRecord::Status::Pending)
                return { QStringLiteral("not pending: ") + record.id };
        }
        const std::set<QString> published = names(folder + QStringLiteral("/www/p"));
        const std::set<QString> meta = names(folder + QStringLiteral("/meta"), ".ini");
        // Published folders, meta files and records must name exactly the same ids; the message
        // reports the three counts.
        if (published != records || meta != records)
            return { QStringLiteral("%1 folders, %2 meta files, %3 records")
                         .arg(published.size())
                         .arg(meta.size())
                         .arg(records.size()) };
        if (!names(folder + QStringLiteral("/staging")).empty())
            return { QStringLiteral("staging not empty") };
        return records;
    }

private slots:
    // Global data rows make every test slot run once per catalogue kind.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("usePostgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void initTestCase()
    {
        // PostgreSQL is started once for the whole run, even though only the postgresql rows use
        // it.
        postgres = std::make_unique<RunningPostgres>();
        QVERIFY2(postgres->ok(), qPrintable(postgres->error));
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(createPuzzle(puzzle, work->path() + QLatin1Char('/'), 2, 2, 160, 120));
    }
    void cleanupTestCase() { postgres.reset(); }

    void publishCutShort_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<bool>("kept"); // whether the cut-short puzzle stays published
        QTest::addColumn<bool>("restart"); // recovered by a start, else by the next upload
        QTest::newRow("record rename fails") << QByteArray("fail:record") << false << false;
        QTest::newRow("failure after the record's rename")
            << QByteArray("fail:after-record") << false << false;
        // Each kill point is checked twice, once recovered by a restart and once by the next
        // upload.
        for (const bool restart : { true, false }) {
            const char *by = restart ? ", next start" : ", next upload";
            QTest::addRow("killed after the puzzle's rename%s", by)
                << QByteArray("kill:after-puzzle") << true << restart;
            QTest::addRow("killed after the record's rename%s", by)
                << QByteArray("kill:after-record") << true << restart;
            QTest::addRow("killed after the commit%s", by)
                << QByteArray("kill:after-commit") << true << restart;
        }
    }
    void publishCutShort()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        QFETCH(QByteArray, fault);
        QFETCH(bool, kept);
        QFETCH(bool, restart);
        QTemporaryDir folder;
        QString dbUrl;
        if (usePostgres) {
            const QString name = QStringLiteral("faults%1").arg(++databases);
            QVERIFY2(postgres->createDatabase(name), qPrintable(postgres->error));
            dbUrl = postgres->url(name);
        }
        std::unique_ptr<RunningSite> site = start(folder.path(), dbUrl);
        QVERIFY(site->ready);
        // Written after startup, so the site starts without a fault and only the upload meets it.
        QVERIFY(writeFile(folder.filePath(QStringLiteral("fault-at")), fault));
        QVERIFY(upload(*site).isEmpty());
        // Removed before recovery, so the restart or the second upload runs without the fault.
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("fault-at"))));
        if (!kept) {
            QCOMPARE(consistentPuzzles(folder.path(), dbUrl), std::set<QString>());
            return;
        }
        // A kept puzzle must have left exactly one published folder; its name is the id recovery
        // must keep.
        QCOMPARE(names(folder.filePath(QStringLiteral("www/p"))).size(), std::size_t(1));
        const QString cutShort = *names(folder.filePath(QStringLiteral("www/p"))).begin();
        if (restart) {
            // The old site is stopped before a new one starts on the same folder.
            site.reset();
            site = start(folder.path(), dbUrl);
            QVERIFY(site->ready);
        } else {
            QVERIFY(!upload(*site).isEmpty());
        }
        const std::set<QString> ids = consistentPuzzles(folder.path(), dbUrl);
        // A restart leaves only the cut-short puzzle, while an upload adds its own: 1 or 2.
        QCOMPARE(ids.size(), std::size_t(restart ? 1 : 2));
        QVERIFY2(ids.count(cutShort), qPrintable(cutShort + QLatin1Char(' ') + *ids.begin()));
    }
};

PICTAVIA_TEST(SiteFaultsTest)
#include "tst_site_faults.moc"
