#include "CatalogStore.h"
#include "FormEncoder.h"
#include "PublishRun.h"
#include "RunningPostgres.h"
#include "RunningSite.h"
#include "SiteReceiver.h"
#include "TestRegistry.h"

#include <memory>
#include <set>

#include <QBuffer>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
};

struct AdminRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The puzzle ids that a page links to.
std::set<QString> listedIds(const QByteArray &page)
{
    static const QRegularExpression link(QStringLiteral("href=\"/p/([0-9a-f]{16})/puzzle.htm\""));
    std::set<QString> ids;
    for (const QRegularExpressionMatch &m : link.globalMatch(QString::fromUtf8(page)))
        ids.insert(m.captured(1));
    return ids;
}

QString idOf(const QByteArray &address)
{
    return QString::fromLatin1(address.split('/').value(4));
}

}

// The catalogue on a running site (lighttpd, the receiver, the page program and kv-admin),
// with its records in SQLite and in PostgreSQL.
class CatalogSiteTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RunningPostgres> postgres;
    std::unique_ptr<QTemporaryDir> work;
    TPuzzleCreator puzzle;
    std::unique_ptr<RunningSite> site;
    QString dbUrl;
    int databases = 0;

    bool startSite()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        dbUrl.clear();
        if (usePostgres) {
            const QString name = QStringLiteral("site%1").arg(++databases);
            if (!postgres->createDatabase(name))
                return false;
            dbUrl = postgres->url(name);
        }
        site.reset();
        site = std::make_unique<RunningSite>(
            64, dbUrl.isEmpty() ? QStringList() : QStringList { QStringLiteral("--db"), dbUrl });
        if (!site->ready)
            qWarning("%s", qPrintable(site->output()));
        return site->ready;
    }
    Answer get(const QString &path)
    {
        const QByteArray response
            = fetch(site->port, "GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        const qsizetype bodyStart = response.indexOf("\r\n\r\n");
        return { response.mid(9, 3).toInt(),
                 bodyStart < 0 ? QByteArray() : response.mid(bodyStart + 4) };
    }
    QByteArray upload(const UploadChoices &choices)
    {
        QString error;
        const QByteArray address = publishPuzzle(
            puzzle, QUrl(site->root() + QStringLiteral("/cgi-bin/kv-upload.pl")), &error, choices);
        if (address.isEmpty())
            qWarning("%s", qPrintable(error));
        return address;
    }
    AdminRun admin(const QStringList &args)
    {
        QProcess process;
        QStringList all = { QStringLiteral("--data"), site->data.path() };
        if (!dbUrl.isEmpty())
            all << QStringLiteral("--db") << dbUrl;
        process.start(QStringLiteral(KV_ADMIN), all + args);
        process.waitForFinished(60000);
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError()) };
    }
    bool published(const QString &id) const
    {
        return QFileInfo::exists(site->publishedFolder() + QLatin1Char('/') + id
                                 + QStringLiteral("/puzzle.htm"));
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("usePostgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void initTestCase()
    {
        postgres = std::make_unique<RunningPostgres>();
        QVERIFY2(postgres->ok(), qPrintable(postgres->error));
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(createPuzzle(puzzle, work->path() + QLatin1Char('/'), 2, 2, 160, 120));
    }
    void cleanupTestCase()
    {
        site.reset();
        postgres.reset();
    }

    // The server's configuration holds the catalogue's address, password and all: other users
    // of the machine may not read it.
    void configurationIsTheOwnersOnly()
    {
        QVERIFY(startSite());
        const QFile::Permissions permissions
            = QFile::permissions(site->runFolder() + QStringLiteral("/lighttpd.conf"));
        QVERIFY(permissions & QFile::ReadOwner);
        QCOMPARE(
            permissions
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
    }

    void moderatedPuzzleReachesTheCatalogue()
    {
        QVERIFY(startSite());
        const QByteArray address = upload({ "anna", "Sea, <b>boats</b>", true, false });
        QVERIFY(!address.isEmpty());
        const QString id = idOf(address);

        // Waiting for the operator: playable at its address, listed nowhere.
        QCOMPARE(get(QStringLiteral("/p/%1/puzzle.htm").arg(id)).status, 200);
        Answer front = get(QStringLiteral("/"));
        QCOMPARE(front.status, 200);
        QVERIFY(listedIds(front.body).empty());
        QVERIFY(front.body.contains("No puzzles yet."));
        AdminRun run = admin({ QStringLiteral("pending") });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(id + QStringLiteral("\tpending\t2x2\t")), qPrintable(run.out));
        QVERIFY(run.out.endsWith(QStringLiteral("\t-\tanna\tSea, <b>boats</b>\n")));

        run = admin({ QStringLiteral("approve"), id });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("approved %1\n").arg(id));
        for (const QString &path :
             { QStringLiteral("/"), QStringLiteral("/catalog/?tag=SEA"),
               QStringLiteral("/catalog/?tag=%3Cb%3Eboats%3C%2Fb%3E"),
               QStringLiteral("/catalog/?user=anna"), QStringLiteral("/catalog/?q=boat") }) {
            const Answer page = get(path);
            QCOMPARE(page.status, 200);
            QVERIFY2(listedIds(page.body) == std::set<QString> { id }, qPrintable(path));
            QVERIFY(page.body.contains("&lt;b&gt;boats&lt;/b&gt;"));
            QVERIFY(!page.body.contains("<b>boats"));
        }
        QVERIFY(get(QStringLiteral("/catalog/tags/")).body.contains(">Sea</a> (1)"));
        const Answer preview = get(QStringLiteral("/p/%1/preview.jpg").arg(id));
        QCOMPARE(preview.status, 200);
        QVERIFY(preview.body.startsWith("\xFF\xD8"));

        run = admin({ QStringLiteral("delete"), id });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("deleted %1\n").arg(id));
        QCOMPARE(get(QStringLiteral("/p/%1/puzzle.htm").arg(id)).status, 404);
        QVERIFY(listedIds(get(QStringLiteral("/")).body).empty());
        run = admin({ QStringLiteral("approve"), id });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("kv-admin: no puzzle %1\n").arg(id));
    }

    void adultAndUnlistedPuzzles()
    {
        QVERIFY(startSite());
        const QString unlisted = idOf(upload({ "ben", "", false, false }));
        const QString adult = idOf(upload({ "ben", "night", true, true }));
        QVERIFY(!unlisted.isEmpty() && !adult.isEmpty());
        AdminRun run
            = admin({ QStringLiteral("list"), QStringLiteral("--user"), QStringLiteral("ben") });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(adult + QStringLiteral("\tpending\t2x2\t")),
                 qPrintable(run.out));
        QVERIFY(run.out.contains(QStringLiteral("\tadult\tben\tnight\n")));
        QVERIFY(run.out.contains(unlisted + QStringLiteral("\tunlisted\t")));
        QCOMPARE(admin({ QStringLiteral("approve"), adult }).exitCode, 0);

        QVERIFY(listedIds(get(QStringLiteral("/")).body).empty());
        QVERIFY(listedIds(get(QStringLiteral("/catalog/?user=ben")).body).empty());
        const Answer shown = get(QStringLiteral("/?adult=1"));
        QVERIFY(listedIds(shown.body) == std::set<QString> { adult });
        QVERIFY(shown.body.contains("Hide adult puzzles"));
        QVERIFY(listedIds(get(QStringLiteral("/catalog/?tag=night&adult=1")).body)
                == std::set<QString> { adult });
    }

    // A catalogue that cannot be reached refuses the upload as a passing trouble (503), and
    // nothing of it is left on the site.
    void uploadTheCatalogueCannotKeepIsRefused()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        QTemporaryDir data;
        // Where the SQLite file belongs there is a folder.
        QDir().mkpath(data.filePath(QStringLiteral("catalog.sqlite")));
        SiteReceiver receiver(data.path());
        receiver.setCatalogue(usePostgres ? QStringLiteral("postgresql://nobody@/none?host=")
                                      + data.filePath(QStringLiteral("nosocket"))
                                          : QString());
        const QByteArray body = FormEncoder::encodeForm(
            PuzzleForm::build(puzzle, { "anna", "sea", true, false }).form);
        QBuffer input;
        input.setData(body);
        input.open(QIODevice::ReadOnly);
        const SiteReceiver::Response response = receiver.handle(
            { { QStringLiteral("REQUEST_METHOD"), QStringLiteral("POST") },
              { QStringLiteral("HTTP_HOST"), QStringLiteral("site.test") },
              { QStringLiteral("CONTENT_LENGTH"), QString::number(body.size()) } },
            input);
        QCOMPARE(response.status, 503);
        QVERIFY2(response.body.startsWith("Error: the catalogue"), response.body.constData());
        QDirIterator files(data.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QVERIFY2(file.contains(QLatin1String("/catalog.sqlite")), qPrintable(file));
        }
    }

    // A database that stops answering (its machine hangs) costs a visitor at most the time
    // limit: pages and uploads get 503 with a reason, and all recover once it answers again.
    void stalledDatabase()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        if (!usePostgres)
            QSKIP("an SQLite file is in the site's own hands");
        QVERIFY(startSite());
        QVERIFY(!upload({ "anna", "sea", true, false }).isEmpty());
        // The catalogue programs hold their connections open.
        QCOMPARE(get(QStringLiteral("/")).status, 200);
        QCOMPARE(get(QStringLiteral("/catalog/tags/")).status, 200);
        const int published = QDir(site->publishedFolder()).count();

        QVERIFY(postgres->pause() > 1);
        const auto resume = qScopeGuard([&] { postgres->resume(); });
        QElapsedTimer clock;
        clock.start();
        const Answer page = get(QStringLiteral("/"));
        QCOMPARE(page.status, 503);
        QVERIFY(page.body.contains("not available"));
        QCOMPARE(get(QStringLiteral("/catalog/?tag=sea")).status, 503);
        const QByteArray body = FormEncoder::encodeForm(
            PuzzleForm::build(puzzle, { "anna", "sea", true, false }).form);
        UploadClient client;
        client.setTimeout(60000);
        client.post(QUrl(site->root() + QStringLiteral("/cgi-bin/kv-upload.pl")), body);
        client.waitForFinished();
        QVERIFY2(client.body().startsWith("Error: the catalogue"), client.body().constData());
        // Time is what is tested: three requests, each bounded by the database's time limit
        // (connect, statement or the socket's deadline), far below the 30 s a hang would take.
        QVERIFY2(clock.elapsed() < 3 * (CatalogStore::WaitSeconds * 2 + 2) * 1000,
                 qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(QDir(site->publishedFolder()).count(), published);

        QVERIFY(postgres->resume() > 1);
        QTRY_COMPARE_WITH_TIMEOUT(get(QStringLiteral("/")).status, 200, 30000);
        QCOMPARE(get(QStringLiteral("/catalog/?tag=sea")).status, 200);
        QVERIFY(!upload({ "anna", "sea", true, false }).isEmpty());
    }

    // Uploads arrive together while the operator approves and deletes: nothing is listed before
    // its files are published or after they are gone, and no upload loses its record.
    void concurrentUploadsAndModeration()
    {
        QVERIFY(startSite());
        const PuzzleForm form = PuzzleForm::build(puzzle, { "crowd", "busy", true, false });
        const QByteArray body = FormEncoder::encodeForm(form.form);
        constexpr int Uploads = 12;
        std::vector<std::unique_ptr<UploadClient>> clients;
        for (int i = 0; i < Uploads; ++i) {
            clients.push_back(std::make_unique<UploadClient>());
            clients.back()->setTimeout(120000);
            clients.back()->post(QUrl(site->root() + QStringLiteral("/cgi-bin/kv-upload.pl")),
                                 body);
        }
        const auto running = [&] {
            return std::any_of(clients.begin(), clients.end(),
                               [](const auto &c) { return c->isRunning(); });
        };

        std::set<QString> deleted;
        int moderated = 0;
        const auto moderate = [&] {
            const AdminRun pending = admin({ QStringLiteral("pending") });
            QCOMPARE(pending.exitCode, 0);
            for (const QString &line : pending.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString id = line.section(QLatin1Char('\t'), 0, 0);
                QVERIFY2(published(id),
                         qPrintable(id + QStringLiteral(" pending before published")));
                const bool remove = moderated++ % 2 == 1;
                QCOMPARE(
                    admin({ remove ? QStringLiteral("delete") : QStringLiteral("approve"), id })
                        .exitCode,
                    0);
                if (remove)
                    deleted.insert(id);
            }
            for (const QString &id : listedIds(get(QStringLiteral("/")).body)) {
                QVERIFY2(published(id), qPrintable(id + QStringLiteral(" listed without files")));
                QVERIFY2(!deleted.count(id),
                         qPrintable(id + QStringLiteral(" listed after delete")));
            }
        };
        QElapsedTimer clock;
        clock.start();
        while (running() && clock.elapsed() < 180000) {
            moderate();
            if (QTest::currentTestFailed())
                return;
            // Until an upload moves on: its socket's data, or its end.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QVERIFY(!running());
        moderate();

        std::set<QString> answered;
        for (const auto &client : clients) {
            QVERIFY2(client->succeeded() && client->body().startsWith("http://"),
                     client->body().left(200).constData());
            answered.insert(idOf(client->body()));
        }
        QCOMPARE(int(answered.size()), Uploads);
        const AdminRun all = admin({ QStringLiteral("list") });
        QCOMPARE(all.exitCode, 0);
        std::set<QString> recorded;
        for (const QString &line : all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            recorded.insert(line.section(QLatin1Char('\t'), 0, 0));
        for (const QString &id : answered) {
            QCOMPARE(recorded.count(id) == 1, !deleted.count(id));
            QCOMPARE(published(id), !deleted.count(id));
        }
        QCOMPARE(int(recorded.size() + deleted.size()), Uploads);
        QCOMPARE(listedIds(get(QStringLiteral("/")).body).size(), recorded.size());
    }
};

PICTAVIA_TEST(CatalogSiteTest)
#include "tst_catalog_site.moc"
