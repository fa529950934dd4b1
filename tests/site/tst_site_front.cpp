#include "PublishRun.h"
#include "RunningFront.h"
#include "RunningPostgres.h"
#include "RunningSite.h"
#include "SiteInstall.h"
#include "TestRegistry.h"

#include <csignal>
#include <memory>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>

namespace {

int statusOf(const QByteArray &response)
{
    return response.startsWith("HTTP/1.") ? response.mid(9, 3).toInt() : 0;
}

QByteArray get(const RunningFront &front, const QByteArray &path)
{
    return fetchSecure(front.port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// The puzzle ids of a catalogue in PostgreSQL.
QSet<QString> catalogueIds(const QString &url)
{
    QSet<QString> ids;
    const QUrl address(url);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("ids"));
        db.setHostName(QUrlQuery(address).queryItemValue(QStringLiteral("host")));
        db.setUserName(address.userName());
        db.setDatabaseName(address.path().mid(1));
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT id FROM puzzles"));
            while (query.next())
                ids << query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ids"));
    return ids;
}

// One upload through the program's client, trusting the test certificate.
struct Upload
{
    UploadClient client;
    bool afterStop = false;
    bool done = false;
};

}

// The site behind its https front: two servers on one data folder and one PostgreSQL catalogue,
// nginx balancing over them, and what the program sees when one of them goes away.
class SiteFrontTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RunningPostgres> postgres;
    std::unique_ptr<QTemporaryDir> work;
    TPuzzleCreator puzzle;
    QByteArray form;
    int databases = 0;

    std::unique_ptr<Upload> startUpload(const RunningFront &front)
    {
        auto upload = std::make_unique<Upload>();
        upload->client.setTimeout(120000);
        upload->client.addTrustedCertificates({ frontCertificate() });
        Upload *raw = upload.get();
        QObject::connect(&raw->client, &UploadClient::finished, [raw] { raw->done = true; });
        raw->client.post(QUrl(front.root() + QStringLiteral("/cgi-bin/kv-upload.pl")), form);
        return upload;
    }

private slots:
    void initTestCase()
    {
        postgres = std::make_unique<RunningPostgres>();
        QVERIFY2(postgres->ok(), qPrintable(postgres->error));
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(createPuzzle(puzzle, work->path() + QLatin1Char('/'), 2, 2, 160, 120));
        const PuzzleForm built = PuzzleForm::build(puzzle, { "tester", "sea, boats", true, false });
        QVERIFY(built.outcome == PuzzleForm::Outcome::Ready);
        form = FormEncoder::encodeForm(built.form);
    }
    void cleanupTestCase() { postgres.reset(); }

    // A stream of uploads and catalogue pages through the front while one server stops
    // (gracefully, or killed outright): every upload that was answered with an address is in
    // the catalogue with its files, every other one was told why, and from the moment the
    // server is gone the other one answers everything.
    void oneServerGoesAway_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("stopped") << false;
        QTest::newRow("killed") << true;
    }
    void oneServerGoesAway()
    {
        QFETCH(bool, killed);
        const QString database = QStringLiteral("front%1").arg(++databases);
        QVERIFY2(postgres->createDatabase(database), qPrintable(postgres->error));
        // Three ports apart: the servers are started before the front, which they name.
        const quint16 frontPort = RunningFront::freePort();
        const auto portApart = [frontPort](quint16 other) {
            quint16 port = 0;
            do
                port = RunningFront::freePort();
            while (port == frontPort || port == other);
            return port;
        };
        const quint16 firstPort = portApart(0);
        const quint16 ports[2] = { firstPort, portApart(firstPort) };
        const QStringList options { QStringLiteral("--db"), postgres->url(database),
                                    QStringLiteral("--public-url"),
                                    QStringLiteral("https://127.0.0.1:%1").arg(frontPort) };
        QTemporaryDir shared;
        auto first
            = std::make_unique<RunningSite>(1, options, QStringLiteral(KV_UPLOAD),
                                            QStringLiteral(SITE_SERVE), shared.path(), ports[0]);
        QVERIFY2(first->ready, qPrintable(first->output()));
        RunningSite second(1, options, QStringLiteral(KV_UPLOAD), QStringLiteral(SITE_SERVE),
                           shared.path(), ports[1]);
        QVERIFY2(second.ready, qPrintable(second.output()));
        RunningFront front({ QStringLiteral("127.0.0.1:%1").arg(first->port),
                             QStringLiteral("127.0.0.1:%1").arg(second.port) },
                           { QStringLiteral("--max-mb"), QStringLiteral("1") }, frontPort);
        QVERIFY2(front.ready, qPrintable(front.output()));

        // Three uploads in flight at a time, a catalogue page between events; the first server
        // goes once three uploads are answered, with others still under way. The stream goes on
        // until four uploads have started after it was gone.
        constexpr int InFlight = 3;
        std::vector<std::unique_ptr<Upload>> uploads;
        int answered = 0;
        int uploadsAfterStop = 0;
        int pagesAfterStop = 0;
        bool stopping = false;
        bool gone = false;
        const auto firstGone = [&] { return first->server.state() == QProcess::NotRunning; };
        const auto wantMore = [&] { return uploads.size() < 8 || uploadsAfterStop < 4; };
        QElapsedTimer clock;
        clock.start();
        while ((answered < int(uploads.size()) || wantMore()) && clock.elapsed() < 240000) {
            while (wantMore() && int(uploads.size()) - answered < InFlight) {
                uploads.push_back(startUpload(front));
                uploads.back()->afterStop = gone;
                uploadsAfterStop += gone ? 1 : 0;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            answered = int(std::count_if(uploads.begin(), uploads.end(),
                                         [](const auto &upload) { return upload->done; }));
            if (!stopping && answered >= 3) {
                stopping = true;
                if (killed)
                    ::kill(first->serverPid(), SIGKILL);
                else
                    first->server.terminate();
            }
            gone = gone || (stopping && firstGone());
            const QByteArray path = uploads.size() % 2 ? "/" : "/catalog/tags/";
            const bool pageAfterStop = gone;
            const QByteArray page = get(front, path);
            if (pageAfterStop) {
                QVERIFY2(statusOf(page) == 200,
                         qPrintable(QString::fromUtf8(page.left(400)) + front.output()));
                ++pagesAfterStop;
            }
        }
        QCOMPARE(answered, int(uploads.size()));
        QCOMPARE(uploadsAfterStop, 4);
        QVERIFY(pagesAfterStop > 0);

        const QSet<QString> records = catalogueIds(postgres->url(database));
        int published = 0;
        for (const auto &upload : uploads) {
            const QByteArray body = upload->client.body();
            if (upload->client.succeeded() && UploadAnswer::isPublishedAddress(body)) {
                ++published;
                const QUrl address(QString::fromUtf8(body.trimmed()));
                QVERIFY2(address.toString().startsWith(front.root() + QStringLiteral("/p/")),
                         body.constData());
                const QString id = address.path().section(QLatin1Char('/'), 2, 2);
                QVERIFY2(records.contains(id), qPrintable(id));
                QVERIFY(QFileInfo::exists(shared.path() + QStringLiteral("/www/p/") + id
                                          + QStringLiteral("/puzzle.htm")));
                QCOMPARE(statusOf(get(front, address.path().toLatin1())), 200);
            } else {
                // Not published as far as the program knows, and it was told so.
                QVERIFY2(!upload->afterStop, body.constData());
                QVERIFY2(!upload->client.succeeded()
                             || !UploadAnswer::refusalReason(body).isEmpty(),
                         body.constData());
            }
        }
        QVERIFY(published > 0);
        // No record without its files.
        for (const QString &id : records)
            QVERIFY2(QFileInfo::exists(shared.path() + QStringLiteral("/www/p/") + id),
                     qPrintable(id));
    }

    // What the front refuses itself comes as one line, as the receiver's refusals do.
    void frontRefusesInOneLine()
    {
        // Nobody listens at the servers' addresses.
        RunningFront front({ QStringLiteral("127.0.0.1:%1").arg(RunningFront::freePort()) },
                           { QStringLiteral("--max-mb"), QStringLiteral("1"),
                             QStringLiteral("--per-client"), QStringLiteral("1") });
        QVERIFY2(front.ready, qPrintable(front.output()));

        const QByteArray none = get(front, "/");
        QCOMPARE(statusOf(none), 502);
        QCOMPARE(bodyOf(none),
                 QByteArray("Error: no server of the site answered, try again in a "
                            "minute\n"));

        // An upload over the limit, through the program's client, is refused before it is
        // stored, and the program gets the reason.
        UploadClient client;
        client.setTimeout(60000);
        client.addTrustedCertificates({ frontCertificate() });
        client.post(QUrl(front.root() + QStringLiteral("/cgi-bin/kv-upload.pl")),
                    QByteArray(1024 * 1024 + 1, 'x'));
        client.waitForFinished();
        QVERIFY2(client.succeeded(), qPrintable(client.errorText()));
        QCOMPARE(UploadAnswer::refusalReason(client.body()),
                 QStringLiteral("the upload is larger than the site's limit of 1 MB"));

        // One client's second connection while its first still sends a body.
        QSslSocket held;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({ frontCertificate() });
        held.setSslConfiguration(tls);
        held.connectToHostEncrypted(QStringLiteral("127.0.0.1"), front.port);
        QVERIFY(held.waitForEncrypted(10000));
        held.write("POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                   "Content-Length: 1000\r\n\r\nuser=");
        QVERIFY(held.waitForBytesWritten(10000));
        QByteArray second;
        // The front counts the first connection once it has read its headers.
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(second = get(front, "/")) == 429, 20000);
        QCOMPARE(bodyOf(second),
                 QByteArray("Error: too many connections from your address, try "
                            "again in a minute\n"));
    }

    // Installed under a prefix, without the checkout: the front finds its template.
    void installedFrontRuns()
    {
        QTemporaryDir prefix;
        const QByteArray installFailure = installSite(prefix.path());
        QVERIFY2(installFailure.isEmpty(), installFailure.constData());
        RunningFront front({ QStringLiteral("127.0.0.1:%1").arg(RunningFront::freePort()) }, {}, 0,
                           prefix.filePath(QStringLiteral("bin/pictavia-site-front")));
        QVERIFY2(front.ready, qPrintable(front.output()));
        QCOMPARE(statusOf(get(front, "/")), 502);
    }
};

PICTAVIA_TEST(SiteFrontTest)
#include "tst_site_front.moc"
