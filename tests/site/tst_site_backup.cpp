/*
 * Drives the kv-admin program and the site server as separate processes against temporary data
 * folders, using SQLite and a PostgreSQL server that the test starts itself. SiteBackupTest builds
 * a site with seven sample records through makeSite. It exports them with kv-admin, optionally
 * damages the backup, and imports it into a fresh catalogue, then compares the two catalogues by
 * the lines that describe prints. It also checks that serve moves a SQLite catalogue to PostgreSQL
 * only once, and that kv-admin refuses bad folders and databases with a single stderr line.
 * SiteOperationsTest checks the /status answer, the error log and the reopening of logs on SIGHUP.
 */
#include "CatalogFixture.h"
#include "CatalogStore.h"
#include "MakerName.h"
#include "MakerStore.h"
#include "RunningPostgres.h"
#include "RunningSite.h"
#include "TestRegistry.h"

#include <memory>

#include <QProcess>
#include <QTest>

namespace {

using Status = CatalogRecord::Status;

// Result of one kv-admin run, with both output streams kept apart so tests can require an empty
// stderr or count its lines.
struct AdminRun
{
    // Stays -1 unless Qt reports a normal exit, so a crashed run never passes a check for 0, 1 or
    // 2.
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program named by the KV_ADMIN macro and waits up to 120 seconds. Both streams are
// read only after the wait, so they hold everything the process wrote.
AdminRun runAdmin(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(KV_ADMIN), args);
    process.waitForFinished(120000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
             QString::fromUtf8(process.readAllStandardOutput()),
             QString::fromUtf8(process.readAllStandardError()) };
}

// Creates the parent folders first, so callers can name paths like www/p/<id>/puzzle.htm in
// folders that do not exist yet. Returns false if the open fails or the write is short.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Records in every state, with texts that JSON must carry unchanged.
std::vector<CatalogRecord> sampleRecords()
{
    // Seven records give one pending, three approved, two rejected and one unlisted, the counts
    // the import and serve summaries must print. One maker name carries a quote, a backslash and
    // non-ASCII letters, and one tag holds % and _. The last record has no tags.
    std::vector<CatalogRecord> records = {
        makeRecord(QStringLiteral("b000000000000001"), Status::Pending, QStringLiteral("anna"),
                   QStringLiteral("sea, boats"), 1),
        makeRecord(QStringLiteral("b000000000000002"), Status::Approved, QStringLiteral("ben"),
                   QStringLiteral("mountains, snow"), 2, true),
        makeRecord(QStringLiteral("b000000000000003"), Status::Approved,
                   QStringLiteral("cé \"quoted\" \\ x"), QStringLiteral("Mountains, Ünïcode"), 3),
        makeRecord(QStringLiteral("b000000000000004"), Status::Rejected, QStringLiteral("anna"),
                   QStringLiteral("sea"), 4),
        makeRecord(QStringLiteral("b000000000000005"), Status::Unlisted, QStringLiteral("dora"),
                   QStringLiteral("birds"), 5),
        makeRecord(QStringLiteral("b000000000000006"), Status::Approved, QStringLiteral("dora"),
                   QStringLiteral("100%_real, sea"), 6),
        makeRecord(QStringLiteral("b000000000000007"), Status::Rejected, QStringLiteral("ben"),
                   QString(), 7, true),
    };
    // A non-zero millisecond part means a backup that drops milliseconds shows up as a mismatch,
    // because describe prints times with ISODateWithMs.
    records[2].uploaded = records[2].uploaded.addMSecs(123);
    return records;
}

// One line per record with every field, and the tag counts: two catalogues that print alike
// hold the same puzzles in the same states.
QStringList describe(CatalogStore &store)
{
    // includeAdult is set so that no record is filtered out, and the limit of 1000 is far above
    // the seven samples.
    CatalogFilter all;
    all.includeAdult = true;
    QStringList lines;
    for (const CatalogRecord &r : store.list(all, 0, 1000))
        lines << QStringList { r.id,
                               CatalogRecord::statusName(r.status),
                               r.makerKey,
                               r.makerName,
                               r.tags.join(QLatin1Char('|')),
                               r.pictureId,
                               QString::number(r.across),
                               QString::number(r.down),
                               r.preview,
                               r.adult ? QStringLiteral("adult") : QStringLiteral("-"),
                               r.uploaded.toString(Qt::ISODateWithMs),
                               r.client }
                     .join(QLatin1Char('\t'));
    // The test expects five tag lines from the samples, so any tag lost or miscounted by a restore
    // changes the output.
    for (const TagCount &count : store.tagCounts(true))
        lines << QStringLiteral("tag %1 %2").arg(count.tag).arg(count.puzzles);
    // The search index of the target is made too.
    CatalogFilter words = all;
    // The fragment sits inside a word, so only a substring search finds it. Records 2 and 3
    // ("mountains", "Mountains") are the two expected hits.
    words.words = QStringList { QStringLiteral("ountai") };
    for (const CatalogRecord &r : store.list(words, 0, 1000))
        lines << QStringLiteral("found ") + r.id;
    return lines;
}

}

// Backups and restores of the catalogue (kv-admin export and import), the move of a SQLite
// site to PostgreSQL, and kv-admin's refusals, against SQLite and a PostgreSQL server of the
// test's own.
class SiteBackupTest : public QObject
{
    Q_OBJECT

private:
    // One server for the whole case, started in initTestCase and shared by every slot that asks
    // for a PostgreSQL catalogue.
    std::unique_ptr<RunningPostgres> postgres;
    // Counter that gives each requested database a new name (backup1, backup2, ...), so no test
    // sees another's rows.
    int databases = 0;

    // An empty catalogue of the given kind: its --db URL (empty for SQLite in `folder`).
    QString freshDatabase(bool usePostgres)
    {
        // An empty URL tells CatalogStore::open and dbArgs to use SQLite inside the data folder.
        if (!usePostgres)
            return {};
        const QString name = QStringLiteral("backup%1").arg(++databases);
        // Returns the URL only if the database could be created.
        return postgres->createDatabase(name) ? postgres->url(name) : QString();
    }
    std::unique_ptr<CatalogStore> open(const QString &folder, const QString &url)
    {
        QString error;
        // The error text is printed with qWarning so that a failing QVERIFY on the null store
        // still shows why.
        std::unique_ptr<CatalogStore> store = CatalogStore::open(folder, url, &error);
        if (!store)
            qWarning("%s", qPrintable(error));
        return store;
    }
    // A site's data folder with the sample records in its catalogue and their puzzles' files,
    // whose meta files all asked for the catalogue.
    bool makeSite(const QString &folder, const QString &url)
    {
        // The store is closed when this returns, before any kv-admin or serve process opens the
        // same catalogue.
        const std::unique_ptr<CatalogStore> store = open(folder, url);
        if (!store)
            return false;
        // Anna holds a key the site issued; the others typed ids of their own and are guests.
        if (MakerStore(*store).add(QStringLiteral("Anna"), MakerKey::hash("anna"),
                                   QStringLiteral("192.0.2.1"), QDateTime::currentDateTimeUtc())
            != MakerStore::Outcome::Done)
            return false;
        // Each record gets its puzzle page under www/p and a meta file. Import and the move to
        // PostgreSQL look for these folders.
        for (const CatalogRecord &record : sampleRecords()) {
            if (!store->insert(record)
                || !writeFile(folder + QStringLiteral("/www/p/%1/puzzle.htm").arg(record.id), "x")
                || !writeFile(folder + QStringLiteral("/meta/%1.ini").arg(record.id),
                              "[puzzle]\nsize=6x4\naddcat=1\n"))
                return false;
        }
        return true;
    }
    // Passes --db only for a non-empty URL, so SQLite sites are addressed by --data alone.
    static QStringList dbArgs(const QString &folder, const QString &url)
    {
        QStringList args { QStringLiteral("--data"), folder };
        if (!url.isEmpty())
            args << QStringLiteral("--db") << url;
        return args;
    }

private slots:
    void initTestCase()
    {
        // A failed start aborts the whole case, since most slots need the server.
        postgres = std::make_unique<RunningPostgres>();
        QVERIFY2(postgres->ok(), qPrintable(postgres->error));
    }
    // Stops the server after the last slot.
    void cleanupTestCase() { postgres.reset(); }

    // Three of the four directions are run; PostgreSQL to PostgreSQL is not listed.
    void exportAndImport_data()
    {
        QTest::addColumn<bool>("fromPostgres");
        QTest::addColumn<bool>("toPostgres");
        QTest::newRow("SQLite to PostgreSQL") << false << true;
        QTest::newRow("PostgreSQL to SQLite") << true << false;
        QTest::newRow("SQLite to SQLite") << false << false;
    }
    void exportAndImport()
    {
        QFETCH(bool, fromPostgres);
        QFETCH(bool, toPostgres);
        // The three folders are removed when the slot ends, whatever its result.
        QTemporaryDir from, to, backups;
        const QString fromUrl = freshDatabase(fromPostgres);
        QVERIFY(makeSite(from.path(), fromUrl));
        const QString file = backups.filePath(QStringLiteral("catalogue.jsonl"));
        const AdminRun exported
            = runAdmin(dbArgs(from.path(), fromUrl) << QStringLiteral("export") << file);
        // stderr is checked before the exit code, so any warning fails the test and is shown in
        // the comparison.
        QCOMPARE(exported.err, QString());
        QCOMPARE(exported.exitCode, 0);

        // The restore: the puzzles' folders copied, then the records imported.
        QVERIFY(QDir().mkpath(to.filePath(QStringLiteral("www/p"))));
        // The target's puzzle folders must exist before the import, because a missing folder makes
        // the import refuse (see importRefuses).
        for (const CatalogRecord &record : sampleRecords())
            QVERIFY(
                writeFile(to.filePath(QStringLiteral("www/p/%1/puzzle.htm").arg(record.id)), "x"));
        // The target database is created only now, so it is empty when kv-admin imports into it.
        const QString toUrl = freshDatabase(toPostgres);
        const AdminRun imported
            = runAdmin(dbArgs(to.path(), toUrl) << QStringLiteral("import") << file);
        QCOMPARE(imported.err, QString());
        QCOMPARE(imported.exitCode, 0);
        // These counts follow from sampleRecords: 3 approved, 1 pending, 2 rejected, 1 unlisted.
        QVERIFY2(imported.out.contains(QStringLiteral("3 approved, 1 pending, 2 rejected, 1 "
                                                      "unlisted")),
                 qPrintable(imported.out));

        // Both catalogues are opened after kv-admin has exited.
        const std::unique_ptr<CatalogStore> source = open(from.path(), fromUrl);
        const std::unique_ptr<CatalogStore> target = open(to.path(), toUrl);
        QVERIFY(source && target);
        const QStringList expected = describe(*source);
        // 7 record lines, 5 tag lines and 2 search hits give 14.
        QCOMPARE(expected.size(), 7 + 5 + 2); // records, tags, found by the search
        QCOMPARE(describe(*target), expected);

        // A second import into the catalogue that now holds them is refused, in one line.
        const AdminRun again
            = runAdmin(dbArgs(to.path(), toUrl) << QStringLiteral("import") << file);
        // A non-empty target gives exit code 2, while a damaged backup in importRefuses gives 1.
        QCOMPARE(again.exitCode, 2);
        QCOMPARE(again.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(again.err.contains(QStringLiteral("empty")), qPrintable(again.err));
        // The refused import left the target as it was.
        QCOMPARE(describe(*target), expected);
    }

    // A backup that cannot be restored whole restores nothing.
    void importRefuses_data()
    {
        // Each row names a damage done to a valid export and a text that kv-admin's stderr must
        // contain.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short") << "cut"
                                   << "ends early";
        QTest::newRow("a puzzle's folder missing") << "folder"
                                                   << "b000000000000004";
        QTest::newRow("not a backup") << "text"
                                      << "not a whole catalogue backup";
        QTest::newRow("a column the catalogue lacks") << "column"
                                                      << "no column";
        QTest::newRow("a table the catalogue lacks") << "table"
                                                     << "no listed table";
    }
    void importRefuses()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        QTemporaryDir from, to;
        QVERIFY(makeSite(from.path(), {}));
        const QString file = from.filePath(QStringLiteral("catalogue.jsonl"));
        QCOMPARE(runAdmin(dbArgs(from.path(), {}) << QStringLiteral("export") << file).exitCode, 0);
        QFile backup(file);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QByteArray text = backup.readAll();
        backup.close();
        // "cut" removes everything from the last {"end" on, dropping the closing line. "text"
        // swaps in CSV. "column" turns the user_id key into a name carrying SQL, which must be
        // refused by name. "table" renames tag_counts.
        if (damage == "cut")
            text.truncate(text.lastIndexOf("{\"end\""));
        else if (damage == "text")
            text = "id,status\nb000000000000001,approved\n";
        else if (damage == "column")
            text.replace("\"user_id\"", "\"user_id) VALUES ('x'); DROP TABLE puzzles; --\"");
        else if (damage == "table")
            text.replace("\"table\":\"tag_counts\"", "\"table\":\"catalog_facts\"");
        // The damaged text overwrites the export in place.
        QVERIFY(writeFile(file, text));

        QVERIFY(QDir().mkpath(to.filePath(QStringLiteral("www/p"))));
        for (const CatalogRecord &record : sampleRecords()) {
            // Only the "folder" row leaves out record 4's puzzle, the id that its reason text
            // expects in the error.
            if (damage != "folder" || record.id != QLatin1String("b000000000000004"))
                QVERIFY(writeFile(to.filePath(QStringLiteral("www/p/%1/puzzle.htm").arg(record.id)),
                                  "x"));
        }
        // The target is always a fresh PostgreSQL database, while the source is SQLite.
        const QString url = freshDatabase(true);
        const AdminRun imported
            = runAdmin(dbArgs(to.path(), url) << QStringLiteral("import") << file);
        // Exit code 1 is expected, with exactly one stderr line containing the row's reason.
        QCOMPARE(imported.exitCode, 1);
        QCOMPARE(imported.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(imported.err.contains(reason), qPrintable(imported.err));
        const std::unique_ptr<CatalogStore> target = open(to.path(), url);
        QVERIFY(target);
        // The comparison with optional(true) also fails when the store cannot tell whether it is
        // empty.
        QCOMPARE(target->isEmpty(), std::optional<bool>(true));
    }

    // A SQLite site started with --db: its records reach PostgreSQL in the states they had.
    void serveMovesSqliteSiteToPostgres()
    {
        QTemporaryDir folder;
        QVERIFY(makeSite(folder.path(), {}));
        const QString url = freshDatabase(true);
        {
            // The inner scope stops the site before both catalogues are opened directly below.
            RunningSite site(64, { QStringLiteral("--db"), url }, QStringLiteral(KV_UPLOAD),
                             QStringLiteral(SITE_SERVE), folder.path());
            QVERIFY2(site.ready, qPrintable(site.output()));
            const QString said = site.output();
            QVERIFY2(said.contains(QStringLiteral("states (3 approved, 1 pending, 2 rejected, 1 "
                                                  "unlisted)")),
                     qPrintable(said));
            // The move must not print any warning.
            QVERIFY2(!said.contains(QStringLiteral("WARNING")), qPrintable(said));
        }
        // The SQLite catalogue is still in the folder after the move, so it serves as the
        // reference for what PostgreSQL must hold.
        const std::unique_ptr<CatalogStore> sqlite = open(folder.path(), {});
        const std::unique_ptr<CatalogStore> moved = open(folder.path(), url);
        QVERIFY(sqlite && moved);
        QCOMPARE(describe(*moved), describe(*sqlite));

        // A later start finds them there and moves nothing again.
        RunningSite again(64, { QStringLiteral("--db"), url }, QStringLiteral(KV_UPLOAD),
                          QStringLiteral(SITE_SERVE), folder.path());
        QVERIFY2(again.ready, qPrintable(again.output()));
        // A second start with a filled PostgreSQL catalogue must not report moving anything.
        QVERIFY(!again.output().contains(QStringLiteral("moved")));
        QCOMPARE(describe(*moved), describe(*sqlite));
    }

    // A record without its puzzle (left by an earlier fault) is not carried over silently.
    void serveRefusesToMoveRecordsWithoutPuzzles()
    {
        QTemporaryDir folder;
        QVERIFY(makeSite(folder.path(), {}));
        // Record 2's puzzle folder is deleted, leaving its record without a puzzle.
        QVERIFY(
            QDir(folder.filePath(QStringLiteral("www/p/b000000000000002"))).removeRecursively());
        const QString url = freshDatabase(true);
        RunningSite site(64, { QStringLiteral("--db"), url }, QStringLiteral(KV_UPLOAD),
                         QStringLiteral(SITE_SERVE), folder.path());
        // The site must not become ready with a record whose puzzle is gone.
        QVERIFY(!site.ready);
        // Waits for the server to exit if it still runs, so its output is complete before it is
        // read.
        if (site.server.state() != QProcess::NotRunning)
            QVERIFY(site.server.waitForFinished(30000));
        const QString said = site.output();
        // The message gives the count (1) and names the affected id.
        QVERIFY2(said.contains(QStringLiteral("1 puzzles of")) && said.contains("b000000000000002"),
                 qPrintable(said));
        const std::unique_ptr<CatalogStore> target = open(folder.path(), url);
        QVERIFY(target);
        // Nothing reached PostgreSQL, so the move is all or nothing.
        QCOMPARE(target->isEmpty(), std::optional<bool>(true));
    }

    // One folder that does not exist (nested under a missing folder) and one that exists but is
    // empty.
    void adminRefusesFolderWithoutSite_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("mistyped") << "typo/pictavia-site";
        QTest::newRow("empty folder") << "";
    }
    void adminRefusesFolderWithoutSite()
    {
        QFETCH(QString, relative);
        QTemporaryDir parent;
        const QString folder = relative.isEmpty() ? parent.path() : parent.filePath(relative);
        // setup must refuse as well as pending, rather than building a site in the wrong place.
        for (const char *command : { "pending", "setup" }) {
            const AdminRun run
                = runAdmin({ QStringLiteral("--data"), folder, QString::fromLatin1(command) });
            QCOMPARE(run.exitCode, 2);
            QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
            QVERIFY2(run.err.contains(QStringLiteral("holds no site")), qPrintable(run.err));
        }
        // Neither command created anything, not even the mistyped folders.
        QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void postgresErrorIsOneLine()
    {
        QTemporaryDir folder;
        // The www folder lets the folder pass as a site, so the run gets as far as the database.
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("www"))));
        // The database "nosuch" is never created, so the connection fails and its name must appear
        // in the one error line.
        const AdminRun run = runAdmin(dbArgs(folder.path(), postgres->url(QStringLiteral("nosuch")))
                                      << QStringLiteral("pending"));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(run.err.contains(QStringLiteral("nosuch")), qPrintable(run.err));
    }
};

// What the operator watches on a running site: the status answer, the error log and its rotation.
class SiteOperationsTest : public QObject
{
    Q_OBJECT

private:
    // Sends a raw HTTP/1.0 request. Extra headers go before the blank line, and each must end in
    // \r\n.
    static QByteArray get(const RunningSite &site, const QByteArray &path,
                          const QByteArray &headers = {})
    {
        return fetch(site.port,
                     "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    }
    // Returns empty bytes when the file cannot be opened, so contains checks fail instead of
    // erroring.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void statusToThisMachineOnly()
    {
        RunningSite site(
            64, { QStringLiteral("--public-url"), QStringLiteral("https://puzzles.example.net") });
        QVERIFY2(site.ready, qPrintable(site.output()));
        const QByteArray status = get(site, "/status");
        // A plain request from this machine gets the metrics as text.
        QVERIFY2(status.startsWith("HTTP/1.0 200"), status.constData());
        QVERIFY(status.contains("Content-Type: text/plain; version=0.0.4"));
        // Each line is matched with a leading and trailing newline, so it must be a whole line.
        // The free disk value varies, so only its prefix is checked.
        for (const char *line :
             { "\npictavia_site_catalogue_up 1\n", "\npictavia_site_catalogue_postgresql 0\n",
               "\npictavia_site_puzzles{status=\"pending\"} 0\n",
               "\npictavia_site_uploads_in_progress 0\n", "\npictavia_site_disk_available_bytes " })
            QVERIFY2(status.contains(line), line);
        // The world's requests through a proxy on this machine carry the client's address.
        const QByteArray forwarded = get(site, "/status", "X-Forwarded-For: 203.0.113.5\r\n");
        // With a forwarded client address, the answer is a 404 that shows no metric.
        QVERIFY2(forwarded.startsWith("HTTP/1.0 404"), forwarded.constData());
        QVERIFY(!forwarded.contains("pictavia_site"));
    }

    // The catalogue's failures are in the site's error log, not only on serve's terminal.
    void catalogueErrorsInErrorLog()
    {
        // A separate server, so it can be stopped in this test without touching SiteBackupTest's
        // server.
        auto postgres = std::make_unique<RunningPostgres>();
        QVERIFY2(postgres->ok(), qPrintable(postgres->error));
        QVERIFY(postgres->createDatabase(QStringLiteral("gone")));
        RunningSite site(64, { QStringLiteral("--db"), postgres->url(QStringLiteral("gone")) });
        QVERIFY2(site.ready, qPrintable(site.output()));
        // PostgreSQL stops while the site keeps running, so the next page request cannot reach the
        // catalogue.
        postgres.reset();
        QVERIFY(get(site, "/").startsWith("HTTP/1.0 503"));
        const QByteArray log = readAll(site.dataPath + QStringLiteral("/log/error.log"));
        QVERIFY2(log.contains("(kv-catalog) cannot open the catalogue"), log.constData());
        // The status answer reports the catalogue as down.
        QVERIFY(get(site, "/status").contains("\npictavia_site_catalogue_up 0\n"));
    }

    // What the rotation of the logs relies on: lighttpd reopens them on SIGHUP.
    void logsReopenedOnHangup()
    {
        RunningSite site;
        QVERIFY2(site.ready, qPrintable(site.output()));
        // A first request writes access.log, so there is a file to rename.
        QVERIFY(get(site, "/register.html").startsWith("HTTP/1.0 200"));
        const QString log = site.dataPath + QStringLiteral("/log/access.log");
        QVERIFY(QFile::rename(log, log + QStringLiteral(".1")));
        QVERIFY(site.serverPid() > 0);
        // After the rename the server still writes to the moved file until SIGHUP makes it reopen
        // the log path.
        QCOMPARE(::kill(site.serverPid(), SIGHUP), 0);
        // The reopen creates a new access.log, which can take a moment.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 20000);
        QVERIFY(get(site, "/register.html?after").startsWith("HTTP/1.0 200"));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).contains("/register.html?after"), 20000);
        // The request after the signal must be in the new log only, not in the renamed one.
        QVERIFY(!readAll(log + QStringLiteral(".1")).contains("/register.html?after"));
    }
};

PICTAVIA_TEST(SiteBackupTest)
PICTAVIA_TEST(SiteOperationsTest)
#include "tst_site_backup.moc"
