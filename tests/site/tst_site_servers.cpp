#include "PublishRun.h"
#include "RunningPostgres.h"
#include "RunningSite.h"
#include "TestRegistry.h"

#include <csignal>
#include <memory>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace {

bool alive(pid_t pid)
{
    // A zombie has no command line left; it is as good as gone.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return pid > 0 && cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
}

// The processes `pid` started (lighttpd's catalogue programs and receivers).
QList<pid_t> childrenOf(pid_t pid)
{
    QList<pid_t> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/children")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : file.readAll().split(' ')) {
            if (child.trimmed().toInt() > 0)
                children << pid_t(child.trimmed().toInt());
        }
    }
    return children;
}

QStringList catalogueSockets(const QString &runFolder)
{
    return QDir(runFolder).entryList({ QStringLiteral("catalog.socket*") }, QDir::System);
}

int statusOf(const QByteArray &response)
{
    return response.startsWith("HTTP/1.") ? response.mid(9, 3).toInt() : 0;
}

}

// Several servers on one data folder (and one catalogue), each with runtime files of its own,
// and what a stop, a kill or a restart of one of them leaves behind.
class SiteServersTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RunningPostgres> postgres;
    std::unique_ptr<QTemporaryDir> work;
    TPuzzleCreator puzzle;
    int databases = 0;

    // serve's options for the catalogue of this row: none for SQLite, a fresh PostgreSQL
    // database otherwise.
    QStringList catalogueOptions()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        if (!usePostgres)
            return {};
        const QString name = QStringLiteral("servers%1").arg(++databases);
        if (!postgres->createDatabase(name))
            return { QStringLiteral("--db"), QStringLiteral("postgresql://unmade/") + name };
        return { QStringLiteral("--db"), postgres->url(name) };
    }

    static QByteArray get(const RunningSite &site, const QByteArray &path)
    {
        return fetch(site.port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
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
    void cleanupTestCase() { postgres.reset(); }

    // Each server runs catalogue programs of its own and keeps its files apart; when one stops,
    // the other answers every page and upload as before.
    void twoServersOnOneDataFolder()
    {
        QTemporaryDir shared;
        const QStringList options = catalogueOptions();
        auto first = std::make_unique<RunningSite>(64, options, QStringLiteral(KV_UPLOAD),
                                                   QStringLiteral(SITE_SERVE), shared.path());
        QVERIFY2(first->ready, qPrintable(first->output()));
        RunningSite second(64, options, QStringLiteral(KV_UPLOAD), QStringLiteral(SITE_SERVE),
                           shared.path());
        QVERIFY2(second.ready, qPrintable(second.output()));

        QVERIFY(first->runFolder() != second.runFolder());
        for (const RunningSite *site : { first.get(), &second }) {
            QVERIFY(QFileInfo::exists(site->runFolder() + QStringLiteral("/lighttpd.conf")));
            QVERIFY(alive(site->serverPid()));
            QVERIFY2(!catalogueSockets(site->runFolder()).isEmpty(), qPrintable(site->runFolder()));
            QCOMPARE(statusOf(get(*site, "/")), 200);
        }
        QVERIFY(first->serverPid() != second.serverPid());

        const pid_t firstPid = first->serverPid();
        first.reset();
        QVERIFY(!alive(firstPid));
        QVERIFY(alive(second.serverPid()));
        QVERIFY(!catalogueSockets(second.runFolder()).isEmpty());
        // Fresh connections, so that each may reach either catalogue program.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(statusOf(get(second, i % 2 ? "/catalog/tags/" : "/")), 200);
        QString error;
        const QByteArray address = publishPuzzle(
            puzzle, QUrl(second.root() + QStringLiteral("/cgi-bin/kv-upload.pl")), &error);
        QVERIFY2(!address.isEmpty(), qPrintable(error));
        QCOMPARE(statusOf(get(second, QUrl(QString::fromLatin1(address)).path().toLatin1())), 200);
    }

    // serve killed outright takes lighttpd and the catalogue programs with it; the next start on
    // the port finds nothing in its way.
    void killedServeLeavesNoOrphans()
    {
        QTemporaryDir shared;
        const QStringList options = catalogueOptions();
        quint16 port = 0;
        {
            RunningSite site(64, options, QStringLiteral(KV_UPLOAD), QStringLiteral(SITE_SERVE),
                             shared.path());
            QVERIFY2(site.ready, qPrintable(site.output()));
            port = site.port;
            const pid_t server = site.serverPid();
            const QList<pid_t> catalogue = childrenOf(server);
            QVERIFY(!catalogue.isEmpty());
            ::kill(pid_t(site.server.processId()), SIGKILL);
            QTRY_VERIFY_WITH_TIMEOUT(!alive(server), 20000);
            for (const pid_t child : catalogue)
                QTRY_VERIFY_WITH_TIMEOUT(!alive(child), 20000);
        }
        RunningSite again(64, options, QStringLiteral(KV_UPLOAD), QStringLiteral(SITE_SERVE),
                          shared.path(), port);
        QVERIFY2(again.ready, qPrintable(again.output()));
        QCOMPARE(statusOf(get(again, "/")), 200);
    }

    // lighttpd killed outright takes the catalogue programs with it; serve ends, and the next
    // start says that the server of the pid file is gone.
    void killedServerLeavesNoOrphans()
    {
        QTemporaryDir shared;
        const QStringList options = catalogueOptions();
        quint16 port = 0;
        {
            RunningSite site(64, options, QStringLiteral(KV_UPLOAD), QStringLiteral(SITE_SERVE),
                             shared.path());
            QVERIFY2(site.ready, qPrintable(site.output()));
            port = site.port;
            const pid_t server = site.serverPid();
            const QList<pid_t> catalogue = childrenOf(server);
            QVERIFY(!catalogue.isEmpty());
            ::kill(server, SIGKILL);
            QVERIFY(site.server.waitForFinished(20000));
            for (const pid_t child : catalogue)
                QTRY_VERIFY_WITH_TIMEOUT(!alive(child), 20000);
            QVERIFY(QFileInfo::exists(site.runFolder() + QStringLiteral("/lighttpd.pid")));
        }
        RunningSite again(64, options, QStringLiteral(KV_UPLOAD), QStringLiteral(SITE_SERVE),
                          shared.path(), port);
        QVERIFY2(again.ready, qPrintable(again.output()));
        QVERIFY2(again.output().contains(QStringLiteral("is gone; removing its pid file")),
                 qPrintable(again.output()));
        QCOMPARE(statusOf(get(again, "/")), 200);
    }

    // A second serve for a port whose server is alive refuses, and disturbs nothing of it:
    // whether the first serve still runs, or only a server it left.
    void restartWhileTheServerLives()
    {
        QFETCH_GLOBAL(bool, usePostgres);
        if (usePostgres)
            QSKIP("the files of a server do not depend on its catalogue");
        QTemporaryDir shared;
        RunningSite site(64, {}, QStringLiteral(KV_UPLOAD), QStringLiteral(SITE_SERVE),
                         shared.path());
        QVERIFY2(site.ready, qPrintable(site.output()));
        const auto startAgain = [&] {
            QProcess again;
            again.setProcessChannelMode(QProcess::MergedChannels);
            again.start(QStringLiteral(SITE_SERVE),
                        { QStringLiteral("--receiver"), QStringLiteral(KV_UPLOAD),
                          QStringLiteral("--port"), QString::number(site.port),
                          QStringLiteral("--data"), shared.path() });
            again.waitForFinished(30000);
            return std::make_pair(again.exitCode(), QString::fromLocal8Bit(again.readAll()));
        };
        const pid_t server = site.serverPid();
        auto [code, output] = startAgain();
        QCOMPARE(code, 2);
        QVERIFY2(output.contains(QStringLiteral("another serve already runs")), qPrintable(output));
        QCOMPARE(site.serverPid(), server);
        QCOMPARE(statusOf(get(site, "/")), 200);

        // A server left running from an earlier start, with no serve watching it.
        site.server.terminate();
        QVERIFY(site.server.waitForFinished(20000));
        QProcess leftover;
        // Debian keeps lighttpd in /usr/sbin, which a user's PATH there leaves out.
        QString lighttpd = QStandardPaths::findExecutable(QStringLiteral("lighttpd"));
        if (lighttpd.isEmpty())
            lighttpd = QStandardPaths::findExecutable(
                QStringLiteral("lighttpd"), { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
        leftover.start(lighttpd,
                       { QStringLiteral("-D"), QStringLiteral("-f"),
                         site.runFolder() + QStringLiteral("/lighttpd.conf") });
        QVERIFY(leftover.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(get(site, "/")) == 200, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(site.serverPid() == pid_t(leftover.processId()), 20000);
        std::tie(code, output) = startAgain();
        QCOMPARE(code, 2);
        QVERIFY2(output.contains(QStringLiteral("still runs on port %1 (lighttpd, pid %2)")
                                     .arg(site.port)
                                     .arg(leftover.processId())),
                 qPrintable(output));
        QCOMPARE(site.serverPid(), pid_t(leftover.processId()));
        QCOMPARE(statusOf(get(site, "/")), 200);
        leftover.terminate();
        QVERIFY(leftover.waitForFinished(20000));
    }
};

PICTAVIA_TEST(SiteServersTest)
#include "tst_site_servers.moc"
