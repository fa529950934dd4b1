/*
 * Tests the puzzle catalogue end to end, against a real web server, the upload receiver, the page
 * program and the kv-admin tool, in two passes: one with records in SQLite and one in PostgreSQL.
 * Each test starts a fresh site through startSite, which also picks a new database for the
 * PostgreSQL pass. The test then talks to the site in three ways: raw HTTP through get and post,
 * uploads through upload, and the operator's command line through admin. It judges the results by
 * the puzzle links on pages, the tab-separated lines kv-admin prints, and the files left in the
 * site's folders. One sample puzzle, made once in initTestCase, serves every upload.
 */
#include "CatalogStore.h"
#include "FormEncoder.h"
#include "MakerStore.h"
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
#include <QUrl>

namespace {

// A parsed HTTP reply. The status stays 0 when the reply is too short to hold a status code, and
// the body stays empty when no blank line ends the headers.
struct Answer
{
    int status = 0;
    QByteArray body;
};

// The result of one kv-admin run. exitCode stays -1 unless the process ends normally, so a crash
// or kill never passes for success or for a plain failure.
struct AdminRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The puzzle ids that a page links to.
std::set<QString> listedIds(const QByteArray &page)
{
    // Only links of exactly 16 lowercase hex digits in this path form count. Other anchors, such
    // as tag or user links, are ignored, and the set collapses a puzzle that is linked twice into
    // one id.
    static const QRegularExpression link(QStringLiteral("href=\"/p/([0-9a-f]{16})/puzzle.htm\""));
    std::set<QString> ids;
    for (const QRegularExpressionMatch &m : link.globalMatch(QString::fromUtf8(page)))
        ids.insert(m.captured(1));
    return ids;
}

// A published address splits at '/' as, for example, "http:", "", host, "p", id, "puzzle.htm", so
// part 4 is the id. An empty or shorter address gives an empty id, which the tests check with
// isEmpty.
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
    // A single PostgreSQL server is started for the whole run, and the SQLite pass starts it as
    // well. Each PostgreSQL run of a test gets its own database on it.
    std::unique_ptr<RunningPostgres> postgres;
    std::unique_ptr<QTemporaryDir> work;
    // The sample puzzle that every upload sends. It is created once as a 2 by 2 puzzle, which is
    // why kv-admin lines are expected to show "2x2".
    TPuzzleCreator puzzle;
    std::unique_ptr<RunningSite> site;
    // Empty in the SQLite pass, where neither the site nor kv-admin gets a --db argument.
    // Otherwise it holds the URL of the current test's database.
    QString dbUrl;
    // Only ever counts up, so database names (site1, site2, ...) never repeat within one run, and
    // no test sees records left by an earlier one.
    int databases = 0;

    // Reads the global data row to choose the catalogue. Returns false if the database cannot be
    // created or the site does not come up, and in the second case prints the site's output first.
    // Every test that needs a site calls this first.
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
        // Destroying the old site before building the new one means the two never run at once. A
        // plain assignment would build the new site while the old one still exists.
        site.reset();
        site = std::make_unique<RunningSite>(
            64, dbUrl.isEmpty() ? QStringList() : QStringList { QStringLiteral("--db"), dbUrl });
        if (!site->ready)
            qWarning("%s", qPrintable(site->output()));
        return site->ready;
    }
    Answer get(const QString &path)
    {
        // A bare HTTP/1.0 request, so the reply ends when the server closes the connection.
        const QByteArray response
            = fetch(site->port, "GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        const qsizetype bodyStart = response.indexOf("\r\n\r\n");
        // The status code sits at bytes 9 to 11. For "HTTP/1.0 404 Not Found", mid(9, 3) gives
        // "404". The body is whatever follows the first blank line.
        return { response.mid(9, 3).toInt(),
                 bodyStart < 0 ? QByteArray() : response.mid(bodyStart + 4) };
    }
    Answer post(const QString &path, const QByteArray &form)
    {
        // Sends the form as a urlencoded POST whose Content-Length is the byte size of the form
        // after percent-encoding. The reply is parsed the same way as in get.
        const QByteArray response
            = fetch(site->port,
                    "POST " + path.toUtf8()
                        + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\n"
                          "Content-Length: "
                        + QByteArray::number(form.size()) + "\r\n\r\n" + form);
        const qsizetype bodyStart = response.indexOf("\r\n\r\n");
        return { response.mid(9, 3).toInt(),
                 bodyStart < 0 ? QByteArray() : response.mid(bodyStart + 4) };
    }
    // Registers a maker through the form; the key the page shows, or empty.
    QByteArray registerMaker(const QString &name)
    {
        const Answer page
            = post(QStringLiteral("/register.html"), "name=" + QUrl::toPercentEncoding(name));
        // The page shows a new key as exactly 32 lowercase hex digits inside the element with id
        // "key". Anything else counts as no key.
        static const QRegularExpression key(
            QStringLiteral("<code class=\"key\" id=\"key\">([0-9a-f]{32})</code>"));
        const QRegularExpressionMatch found = key.match(QString::fromUtf8(page.body));
        if (page.status != 200 || !found.hasMatch())
            qWarning("%d %s", page.status, page.body.constData());
        // On a refusal or a page without a key this returns an empty array. The warning above has
        // already printed the status and body for the log.
        return found.captured(1).toLatin1();
    }
    // Every byte of the site's data folder (records, logs, the SQLite catalogue).
    QByteArray everythingStored()
    {
        // Joins every readable file under the data folder, including subfolders, into one buffer
        // so that a secret can be searched for in all of them at once. Files that fail to open are
        // skipped.
        QByteArray all;
        QDirIterator files(site->data.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
    QByteArray upload(const UploadChoices &choices)
    {
        QString error;
        // Sends the sample puzzle to the receiver script with the given choices. An empty address
        // means failure, and the reason is then logged.
        const QByteArray address = publishPuzzle(
            puzzle, QUrl(site->root() + QStringLiteral("/cgi-bin/kv-upload.pl")), &error, choices);
        if (address.isEmpty())
            qWarning("%s", qPrintable(error));
        return address;
    }
    AdminRun admin(const QStringList &args)
    {
        QProcess process;
        // Points kv-admin at the same data folder and catalogue as the running site, so the
        // operator's commands act on the records that the pages read.
        QStringList all = { QStringLiteral("--data"), site->data.path() };
        if (!dbUrl.isEmpty())
            all << QStringLiteral("--db") << dbUrl;
        process.start(QStringLiteral(KV_ADMIN), all + args);
        // Waits at most 60 s. Output is read only after the wait, so everything the process
        // printed by then is captured.
        process.waitForFinished(60000);
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                 QString::fromUtf8(process.readAllStandardOutput()),
                 QString::fromUtf8(process.readAllStandardError()) };
    }
    bool published(const QString &id) const
    {
        // A puzzle counts as published when its puzzle.htm exists in the published folder. The
        // moderation and delete tests check this to see whether files are present or gone.
        return QFileInfo::exists(site->publishedFolder() + QLatin1Char('/') + id
                                 + QStringLiteral("/puzzle.htm"));
    }

private slots:
    // Global data: every test function runs once per row, first against SQLite and then against
    // PostgreSQL.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("usePostgres");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    void initTestCase()
    {
        postgres = std::make_unique<RunningPostgres>();
        // PostgreSQL has to start even for the SQLite row, because the data rows share this one
        // setup.
        QVERIFY2(postgres->ok(), qPrintable(postgres->error));
        work = std::make_unique<QTemporaryDir>();
        // The arguments give a 2 by 2 puzzle, matching the "2x2" that the kv-admin listings are
        // expected to show.
        QVERIFY(createPuzzle(puzzle, work->path() + QLatin1Char('/'), 2, 2, 160, 120));
    }
    void cleanupTestCase()
    {
        // The site goes first, while its database server is still running.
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
        // The owner must be able to read the file. The comparison below requires that no group or
        // other read or write bit is set.
        QVERIFY(permissions & QFile::ReadOwner);
        QCOMPARE(
            permissions
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());
    }

    void moderatedPuzzleReachesTheCatalogue()
    {
        QVERIFY(startSite());
        const QByteArray key = registerMaker(QStringLiteral("Anna"));
        QVERIFY(!key.isEmpty());
        // The address comes back even before moderation. The later checks show that true in the
        // third place makes the puzzle listable and false in the fourth keeps it out of the
        // adult-only views.
        const QByteArray address = upload({ key, "Sea, <b>boats</b>", true, false });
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
        // Pending lines are tab-separated: id, state, size, then fields this test does not pin,
        // and they end with the maker's name, client address, path and the raw tag text.
        QVERIFY2(run.out.startsWith(id + QStringLiteral("\tpending\t2x2\t")), qPrintable(run.out));
        QVERIFY2(run.out.endsWith(QStringLiteral("\t-\tAnna\t127.0.0.1\t/p/%1/puzzle.htm\tSea, "
                                                 "<b>boats</b>\n")
                                      .arg(id)),
                 qPrintable(run.out));

        // Approval must make the puzzle appear in every view below. The tag search matches "Sea"
        // written as "SEA", the second tag of "Sea, <b>boats</b>" is found on its own, the user
        // search ignores case, and q matches a part of a word.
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
            // The tag text must come out HTML-escaped and never as raw markup. The maker's key
            // must never appear on a public page.
            QVERIFY(page.body.contains("&lt;b&gt;boats&lt;/b&gt;"));
            QVERIFY(!page.body.contains("<b>boats"));
            QVERIFY(page.body.contains("by <a href=\"/catalog/?user=Anna\">Anna</a>"));
            QVERIFY(!page.body.contains(key));
        }
        QVERIFY(get(QStringLiteral("/catalog/tags/")).body.contains(">Sea</a> (1)"));
        const Answer preview = get(QStringLiteral("/p/%1/preview.jpg").arg(id));
        QCOMPARE(preview.status, 200);
        // The preview must be served as real image data; a JPEG file starts with these two bytes.
        QVERIFY(preview.body.startsWith("\xFF\xD8"));

        run = admin({ QStringLiteral("delete"), id });
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("deleted %1\n").arg(id));
        QCOMPARE(get(QStringLiteral("/p/%1/puzzle.htm").arg(id)).status, 404);
        QVERIFY(listedIds(get(QStringLiteral("/")).body).empty());
        // After a delete the id is unknown to kv-admin, which exits with 1 and names the missing
        // id on standard error.
        run = admin({ QStringLiteral("approve"), id });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("kv-admin: no puzzle %1\n").arg(id));
    }

    void adultAndUnlistedPuzzles()
    {
        QVERIFY(startSite());
        const QByteArray key = registerMaker(QStringLiteral("ben"));
        // An empty tag text with false in the third place gives a puzzle that the listing marks as
        // unlisted. "night" with true in both places gives one marked as adult.
        const QString unlisted = idOf(upload({ key, "", false, false }));
        const QString adult = idOf(upload({ key, "night", true, true }));
        QVERIFY(!unlisted.isEmpty() && !adult.isEmpty());
        AdminRun run
            = admin({ QStringLiteral("list"), QStringLiteral("--user"), QStringLiteral("ben") });
        QCOMPARE(run.exitCode, 0);
        // Both puzzles are still pending. The adult one is expected on the first line.
        QVERIFY2(run.out.startsWith(adult + QStringLiteral("\tpending\t2x2\t")),
                 qPrintable(run.out));
        QVERIFY(run.out.contains(
            QStringLiteral("\tadult\tben\t127.0.0.1\t/p/%1/puzzle.htm\tnight\n").arg(adult)));
        QVERIFY(run.out.contains(unlisted + QStringLiteral("\tunlisted\t")));
        QCOMPARE(admin({ QStringLiteral("approve"), adult }).exitCode, 0);

        // After approval, the adult puzzle stays off the default front page and the default user
        // view. Only adult=1 shows it, together with a link to hide such puzzles again.
        QVERIFY(listedIds(get(QStringLiteral("/")).body).empty());
        QVERIFY(listedIds(get(QStringLiteral("/catalog/?user=ben")).body).empty());
        const Answer shown = get(QStringLiteral("/?adult=1"));
        QVERIFY(listedIds(shown.body) == std::set<QString> { adult });
        QVERIFY(shown.body.contains("Hide adult puzzles"));
        QVERIFY(listedIds(get(QStringLiteral("/catalog/?tag=night&adult=1")).body)
                == std::set<QString> { adult });
    }

    // A user id is shown only when it is a key the site issued: anyone may type "anna", and a
    // look-alike name must not pass for another; the key itself is kept nowhere.
    void onlyIssuedKeysShowAName()
    {
        QVERIFY(startSite());
        const QByteArray key = registerMaker(QStringLiteral("anna"));
        QVERIFY(!key.isEmpty());
        // Three uploads with the same tags: one with the issued key, one with the bare name "anna"
        // typed as the key, and one with a name made of bidirectional control characters.
        const QString own = idOf(upload({ key, "sea", true, false }));
        const QString typed = idOf(upload({ "anna", "sea", true, false }));
        const QString lookAlike = idOf(upload({ "\u202Eevil\u202C user", "sea", true, false }));
        QVERIFY(!own.isEmpty() && !typed.isEmpty() && !lookAlike.isEmpty());
        for (const QString &id : { own, typed, lookAlike })
            QCOMPARE(admin({ QStringLiteral("approve"), id }).exitCode, 0);

        // Only the upload made with the issued key is credited to anna. The other two are shown as
        // "guest", and the look-alike text appears neither on the page nor in the admin listing.
        QVERIFY(listedIds(get(QStringLiteral("/catalog/?user=anna")).body)
                == std::set<QString> { own });
        const Answer front = get(QStringLiteral("/"));
        QCOMPARE(front.body.count("by <a href=\"/catalog/?user=anna\">anna</a>"), 1);
        QCOMPARE(front.body.count("by guest"), 2);
        QVERIFY(!front.body.contains("evil"));
        const AdminRun pending = admin({ QStringLiteral("list") });
        QCOMPARE(pending.out.count(QStringLiteral("\tanna\t")), 1);
        QCOMPARE(pending.out.count(QStringLiteral("\tguest\t")), 2);
        QVERIFY(!pending.out.contains(QChar(0x202E)));

        // Nothing the site wrote holds the key or the typed ids: records, logs, the catalogue.
        const QByteArray stored = everythingStored();
        // The search covers every file in the data folder, so the key and the typed look-alike
        // must have been dropped or transformed before anything was written.
        QVERIFY(!stored.contains(key));
        QVERIFY(!stored.contains("evil"));
    }

    void registerForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("says");
        // Names are checked against taken ones after some folding: "Anna" and the full-width form
        // both collide with "anna". Names with bidi or zero-width characters, blank names, "Guest"
        // and names over 40 characters are refused with the quoted reason.
        QTest::newRow("taken") << QStringLiteral("Anna") << 409 << QByteArray("That name is taken");
        QTest::newRow("taken in full width")
            << QStringLiteral("ＡＮＮＡ") << 409 << QByteArray("That name is taken");
        QTest::newRow("bidi controls")
            << QStringLiteral("\u202Eevil\u202C user") << 400 << QByteArray("invisible");
        QTest::newRow("zero width")
            << QStringLiteral("an\u200Bna") << 400 << QByteArray("invisible");
        QTest::newRow("empty") << QStringLiteral("  ") << 400 << QByteArray("choose a name");
        QTest::newRow("guest") << QStringLiteral("Guest") << 400 << QByteArray("another");
        QTest::newRow("41 characters")
            << QString(41, QLatin1Char('a')) << 400 << QByteArray("at most 40");
        // Forty copies of one emoji are 40 characters but 80 UTF-16 units and 160 UTF-8 bytes.
        // Their acceptance shows that the 40-character limit counts characters.
        QTest::newRow("40 emoji") << QString::fromUcs4(U"\U0001F600").repeated(40) << 200
                                  << QByteArray("Your private key");
    }
    void registerForm()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QByteArray, says);
        // The rows share one site, where "anna" is registered first.
        if (QTest::currentDataTag() == QLatin1String("taken")) {
            QVERIFY(startSite());
            QVERIFY(!registerMaker(QStringLiteral("anna")).isEmpty());
        }
        const QByteArray form = "name=" + QUrl::toPercentEncoding(name);
        // Unlike post, this request has no Host header and no Content-Type, and the raw reply is
        // kept so that its headers can be checked.
        const QByteArray response
            = fetch(site->port,
                    "POST /register.html HTTP/1.0\r\nContent-Length: "
                        + QByteArray::number(form.size()) + "\r\n\r\n" + form);
        QCOMPARE(response.mid(9, 3).toInt(), status);
        QVERIFY2(response.contains(says), response.constData());
        // The page with a key stays out of every cache.
        QVERIFY(response.contains("Cache-Control: no-store"));
    }

    // Registering is limited per client address, in the catalogue, so that every page program
    // (and every server on it) counts the same.
    void registrationsAreLimited()
    {
        QVERIFY(startSite());
        // Fills the hourly allowance from one client address exactly. Each registration must still
        // succeed and return a key.
        for (int i = 0; i < MakerStore::RegistrationsPerHour; ++i)
            QVERIFY(!registerMaker(QStringLiteral("maker %1").arg(i)).isEmpty());
        const Answer refused = post(QStringLiteral("/register.html"), "name=one+more");
        // The next attempt from the same address must be refused with 429. The makers listing, one
        // line per maker, must show that only the allowed number were created.
        QCOMPARE(refused.status, 429);
        QVERIFY(refused.body.contains("try again in an hour"));
        QCOMPARE(admin({ QStringLiteral("makers") }).out.count(QLatin1Char('\n')),
                 MakerStore::RegistrationsPerHour);
    }

    // A maker sees their own puzzles with their state and deletes one, gone everywhere at once;
    // nobody else's.
    void makerManagesTheirPuzzles()
    {
        QVERIFY(startSite());
        const QByteArray key = registerMaker(QStringLiteral("Cleo"));
        const QByteArray otherKey = registerMaker(QStringLiteral("Dan"));
        // Cleo gets one approved and one pending puzzle, and Dan one approved puzzle. This lets
        // the page be checked for owning, for state and for someone else's puzzle.
        const QString listed = idOf(upload({ key, "sea", true, false }));
        const QString waiting = idOf(upload({ key, "hills", true, false }));
        const QString others = idOf(upload({ otherKey, "sea", true, false }));
        QCOMPARE(admin({ QStringLiteral("approve"), listed }).exitCode, 0);
        QCOMPARE(admin({ QStringLiteral("approve"), others }).exitCode, 0);

        const QByteArray form = "key=" + key;
        // The key goes in a POST body. The maker page lists both of Cleo's puzzles, whatever their
        // state, and none of Dan's.
        Answer page = post(QStringLiteral("/maker/"), form);
        QCOMPARE(page.status, 200);
        QVERIFY((listedIds(page.body) == std::set<QString> { listed, waiting }));
        QVERIFY(page.body.contains("Puzzles by Cleo"));
        QVERIFY(page.body.contains("listed in the catalogue"));
        QVERIFY(page.body.contains("waiting for approval"));

        // Someone else's puzzle, and a path for an id: nothing happens.
        for (const QByteArray &id : { others.toLatin1(), QByteArray("..%2F..%2Fetc") }) {
            page = post(QStringLiteral("/maker/"), form + "&delete=" + id);
            QVERIFY(page.body.contains("There is no such puzzle of yours."));
        }
        QVERIFY(published(others));

        // A real delete removes the puzzle from the maker page, the public address, the front page
        // and the kv-admin listing, and also removes its meta file.
        page = post(QStringLiteral("/maker/"), form + "&delete=" + listed.toLatin1());
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("The puzzle is deleted."));
        QVERIFY((listedIds(page.body) == std::set<QString> { waiting }));
        QCOMPARE(get(QStringLiteral("/p/%1/puzzle.htm").arg(listed)).status, 404);
        QVERIFY(listedIds(get(QStringLiteral("/")).body) == std::set<QString> { others });
        QVERIFY(!admin({ QStringLiteral("list") }).out.contains(listed));
        QVERIFY(!QFile::exists(site->data.filePath(QStringLiteral("meta/%1.ini").arg(listed))));

        // A key the site never issued, or none, opens nothing; nor does an address.
        QCOMPARE(post(QStringLiteral("/maker/"), "key=" + QByteArray(32, 'f')).status, 403);
        QCOMPARE(post(QStringLiteral("/maker/"), "key=").status, 403);
        // A key in the query string is not accepted: the page shows only the key form and no
        // puzzles.
        const Answer asked = get(QStringLiteral("/maker/?key=") + QString::fromLatin1(key));
        QVERIFY(listedIds(asked.body).empty());
        QVERIFY(asked.body.contains("Your private key"));
    }

    // The operator renames and revokes makers; a revoked key's puzzles show as a guest's.
    void operatorRenamesAndRevokesMakers()
    {
        QVERIFY(startSite());
        const QByteArray key = registerMaker(QStringLiteral("Eve"));
        const QString id = idOf(upload({ key, "sea", true, false }));
        QCOMPARE(admin({ QStringLiteral("approve"), id }).exitCode, 0);
        AdminRun run = admin({ QStringLiteral("makers") });
        // A makers line starts with the name and the number of puzzles, here 1.
        QVERIFY2(run.out.startsWith(QStringLiteral("Eve\t1\t")), qPrintable(run.out));

        // The maker is found as "eve" although registered as "Eve", so lookup ignores case. After
        // the rename, both the front page and the user search use the new name.
        QCOMPARE(admin({ QStringLiteral("rename-maker"), QStringLiteral("eve"),
                         QStringLiteral("Evelyn") })
                     .out,
                 QStringLiteral("renamed eve to Evelyn\n"));
        QVERIFY(get(QStringLiteral("/")).body.contains(">Evelyn</a>"));
        QVERIFY(listedIds(get(QStringLiteral("/catalog/?user=evelyn")).body)
                == std::set<QString> { id });
        // The new name is checked by the same rules as on the form, so a zero-width character
        // makes kv-admin exit with 1.
        run = admin({ QStringLiteral("rename-maker"), QStringLiteral("Evelyn"),
                      QStringLiteral("a\u200Bb") });
        QCOMPARE(run.exitCode, 1);
        run = admin({ QStringLiteral("revoke-maker"), QStringLiteral("nobody") });
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QStringLiteral("kv-admin: no maker nobody\n"));

        // After revocation the approved puzzle stays listed, but as a guest's, the old name no
        // longer finds it, and the key no longer opens the maker page.
        QCOMPARE(admin({ QStringLiteral("revoke-maker"), QStringLiteral("Evelyn") }).exitCode, 0);
        QVERIFY(get(QStringLiteral("/")).body.contains("by guest"));
        QVERIFY(listedIds(get(QStringLiteral("/catalog/?user=Evelyn")).body).empty());
        QCOMPARE(post(QStringLiteral("/maker/"), "key=" + key).status, 403);
    }

    // Long texts in other scripts are counted in characters everywhere, so their links lead
    // back to the puzzle.
    void longTagsLinkBack()
    {
        QVERIFY(startSite());
        // 256 copies of one emoji: 256 characters, 512 UTF-16 units and 1024 UTF-8 bytes. A length
        // limit counted in any unit other than characters would cut the tag in a different place
        // than the lookup does, and its link would find nothing.
        const QByteArray emoji = QString::fromUcs4(U"\U0001F600").toUtf8().repeated(256);
        // An empty key uploads as a guest.
        const QString id = idOf(upload({ "", emoji, true, false }));
        QVERIFY(!id.isEmpty());
        QCOMPARE(admin({ QStringLiteral("approve"), id }).exitCode, 0);
        const Answer tags = get(QStringLiteral("/catalog/tags/"));
        static const QRegularExpression link(QStringLiteral("href=\"(/catalog/\\?tag=[^\"]+)\""));
        const QRegularExpressionMatch found = link.match(QString::fromUtf8(tags.body));
        QVERIFY(found.hasMatch());
        // Follows the first tag link on the tags page and expects exactly this puzzle behind it.
        QVERIFY(listedIds(get(found.captured(1)).body) == std::set<QString> { id });
    }

    // The moderation page on the site's own machine: the queue with who sent what, and buttons
    // that work only with the page's own token.
    void moderationPage()
    {
        QVERIFY(startSite());
        const QByteArray key = registerMaker(QStringLiteral("Fay"));
        const QString first = idOf(upload({ key, "sea", true, false }));
        const QString second = idOf(upload({ "", "hills", true, false }));
        Answer page = get(QStringLiteral("/moderate"));
        QCOMPARE(page.status, 200);
        // The moderation queue lists both pending puzzles and names the sender and client address
        // of each: the maker's name for the keyed upload and "guest" for the other.
        QVERIFY((listedIds(page.body) == std::set<QString> { first, second }));
        QVERIFY(page.body.contains("by Fay from 127.0.0.1"));
        QVERIFY(page.body.contains("by guest from 127.0.0.1"));
        static const QRegularExpression tokenField(
            QStringLiteral("name=\"token\" value=\"([0-9a-f]{64})\""));
        // Each page carries a 64-hex-digit token in a hidden field. Actions are accepted only with
        // it.
        const QByteArray token
            = tokenField.match(QString::fromUtf8(page.body)).captured(1).toLatin1();
        QVERIFY(!token.isEmpty());

        // Without the token (a form another site made) nothing happens.
        page = post(QStringLiteral("/moderate"), "action=approve&id=" + first.toLatin1());
        QCOMPARE(page.status, 403);
        page = post(QStringLiteral("/moderate"),
                    "action=approve&id=" + first.toLatin1() + "&token=" + QByteArray(64, '0'));
        QCOMPARE(page.status, 403);
        QVERIFY(listedIds(get(QStringLiteral("/")).body).empty());

        // With the token the approval lists the puzzle, and a delete removes the other puzzle's
        // files. After both, the queue is empty.
        page = post(QStringLiteral("/moderate"),
                    "action=approve&id=" + first.toLatin1() + "&token=" + token);
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("Approved " + first.toLatin1()));
        QVERIFY(listedIds(get(QStringLiteral("/")).body) == std::set<QString> { first });
        page = post(QStringLiteral("/moderate"),
                    "action=delete&id=" + second.toLatin1() + "&token=" + token);
        QVERIFY(page.body.contains("Deleted " + second.toLatin1()));
        QVERIFY(!published(second));
        QVERIFY(page.body.contains("Nothing is waiting."));
    }

    // From elsewhere (here: through a proxy, which names another client) the page asks for
    // the operator's password, kept hashed; a session opens it until a new password is set.
    void moderationFromElsewhere()
    {
        QVERIFY(startSite());
        const QString id = idOf(upload({ "", "sea", true, false }));
        const auto request = [&](const QByteArray &method, const QByteArray &body,
                                 const QByteArray &cookie = {}) {
            return fetch(site->port,
                         method + " /moderate HTTP/1.0\r\nX-Forwarded-For: 192.0.2.4\r\n"
                             + (cookie.isEmpty() ? QByteArray() : "Cookie: " + cookie + "\r\n")
                             + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                             + body);
        };
        // Before any password is set, a remote visitor gets 403, a hint naming the kv-admin
        // command to run, and no puzzle links.
        QByteArray answer = request("GET", {});
        QVERIFY2(answer.startsWith("HTTP/1.0 403"), answer.constData());
        QVERIFY(answer.contains("set-moderator-password"));
        QVERIFY(listedIds(answer).empty());

        // Runs kv-admin set-moderator-password with the same data folder and catalogue as the
        // site, and feeds the password on standard input followed by a newline.
        const auto setPassword = [&](const QByteArray &password) {
            QProcess process;
            QStringList all = { QStringLiteral("--data"), site->data.path() };
            if (!dbUrl.isEmpty())
                all << QStringLiteral("--db") << dbUrl;
            process.start(QStringLiteral(KV_ADMIN),
                          all << QStringLiteral("set-moderator-password"));
            process.write(password + "\n");
            process.closeWriteChannel();
            process.waitForFinished(60000);
            return process.exitCode();
        };
        // "short" is refused with exit code 1. The longer password is accepted, and its plain text
        // must not appear in any stored file.
        QCOMPARE(setPassword("short"), 1);
        QCOMPARE(setPassword("correct horse battery"), 0);
        QVERIFY(!everythingStored().contains("correct horse battery"));

        answer = request("POST", "password=wrong+horse+battery");
        QVERIFY2(answer.startsWith("HTTP/1.0 403"), answer.constData());
        // A correct password gets a 303 redirect setting an HttpOnly cookie of the form
        // moderator=<digits>.<64 hex digits>. The test captures this cookie and sends it back.
        answer = request("POST", "password=correct+horse+battery");
        QVERIFY2(answer.startsWith("HTTP/1.0 303"), answer.constData());
        static const QRegularExpression setCookie(
            QStringLiteral("Set-Cookie: (moderator=[0-9]+\\.[0-9a-f]{64});[^\r]*HttpOnly"));
        const QByteArray cookie
            = setCookie.match(QString::fromLatin1(answer)).captured(1).toLatin1();
        QVERIFY2(!cookie.isEmpty(), answer.constData());
        answer = request("GET", {}, cookie);
        QVERIFY2(answer.startsWith("HTTP/1.0 200"), answer.constData());
        QVERIFY(listedIds(answer) == std::set<QString> { id });
        // A forged session is refused.
        QVERIFY(request("GET", {}, cookie.chopped(1) + (cookie.endsWith('0') ? "1" : "0"))
                    .startsWith("HTTP/1.0 403"));

        // Setting a new password must end existing sessions: the old cookie is refused.
        QCOMPARE(setPassword("another long password"), 0);
        QVERIFY(request("GET", {}, cookie).startsWith("HTTP/1.0 403"));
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
        // Calls the receiver directly with a CGI-style environment and the encoded form on input,
        // without a running site.
        const SiteReceiver::Response response = receiver.handle(
            { { QStringLiteral("REQUEST_METHOD"), QStringLiteral("POST") },
              { QStringLiteral("HTTP_HOST"), QStringLiteral("site.test") },
              { QStringLiteral("CONTENT_LENGTH"), QString::number(body.size()) } },
            input);
        // The failure is reported as 503 with a reason about the catalogue.
        QCOMPARE(response.status, 503);
        QVERIFY2(response.body.startsWith("Error: the catalogue"), response.body.constData());
        // Only files are listed, so any file found must lie under the catalog.sqlite folder. Any
        // other file would mean the refused upload left something behind.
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
        // Only PostgreSQL can stall from outside the site, so the SQLite pass is skipped.
        if (!usePostgres)
            QSKIP("an SQLite file is in the site's own hands");
        QVERIFY(startSite());
        // This upload and the two page loads open the catalogue connections before the pause, so
        // what is tested is a connection that stops answering, not one that never opens.
        QVERIFY(!upload({ "anna", "sea", true, false }).isEmpty());
        // The catalogue programs hold their connections open.
        QCOMPARE(get(QStringLiteral("/")).status, 200);
        QCOMPARE(get(QStringLiteral("/catalog/tags/")).status, 200);
        const int published = QDir(site->publishedFolder()).count();

        QVERIFY(postgres->pause() > 1);
        // The guard resumes the database however the test leaves this scope, including after a
        // failed check, so later tests find it answering.
        const auto resume = qScopeGuard([&] { postgres->resume(); });
        QElapsedTimer clock;
        clock.start();
        const Answer page = get(QStringLiteral("/"));
        QCOMPARE(page.status, 503);
        QVERIFY(page.body.contains("not available"));
        QCOMPARE(get(QStringLiteral("/catalog/?tag=sea")).status, 503);
        const QByteArray body = FormEncoder::encodeForm(
            PuzzleForm::build(puzzle, { "anna", "sea", true, false }).form);
        // A client timeout of 60 s, well above the bound checked below, so the receiver's own
        // limit ends the upload first.
        UploadClient client;
        client.setTimeout(60000);
        client.post(QUrl(site->root() + QStringLiteral("/cgi-bin/kv-upload.pl")), body);
        client.waitForFinished();
        QVERIFY2(client.body().startsWith("Error: the catalogue"), client.body().constData());
        // Time is what is tested: three requests, each bounded by the database's time limit
        // (connect, statement or the socket's deadline), far below the 30 s a hang would take.
        QVERIFY2(clock.elapsed() < 3 * (CatalogStore::WaitSeconds * 2 + 2) * 1000,
                 qPrintable(QString::number(clock.elapsed())));
        // The refused upload published nothing: the folder has the same number of entries as
        // before.
        QCOMPARE(QDir(site->publishedFolder()).count(), published);

        QVERIFY(postgres->resume() > 1);
        // Retries for up to 30 s, since the first pages after the resume may still meet the stale
        // connections.
        QTRY_COMPARE_WITH_TIMEOUT(get(QStringLiteral("/")).status, 200, 30000);
        QCOMPARE(get(QStringLiteral("/catalog/?tag=sea")).status, 200);
        QVERIFY(!upload({ "anna", "sea", true, false }).isEmpty());
    }

    // Uploads arrive together while the operator approves and deletes: nothing is listed before
    // its files are published or after they are gone, and no upload loses its record.
    void concurrentUploadsAndModeration()
    {
        QVERIFY(startSite());
        // All twelve uploads send the same body with a typed key, so each is credited to a guest
        // and listed once approved. The id each one receives must still be different.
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
        // Handles every pending puzzle in one pass, approving and deleting in turn by a counter
        // that persists across passes. It then checks the front page: nothing may be pending or
        // listed without its files, and nothing deleted may be listed.
        const auto moderate = [&] {
            const AdminRun pending = admin({ QStringLiteral("pending") });
            QCOMPARE(pending.exitCode, 0);
            for (const QString &line : pending.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QString id = line.section(QLatin1Char('\t'), 0, 0);
                // A failed check inside this lambda returns only from the lambda. The loop below
                // therefore asks whether the test has failed and stops.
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
        // Moderates while any upload is still running, for at most 180 s, so approvals and deletes
        // interleave with uploads in progress.
        while (running() && clock.elapsed() < 180000) {
            moderate();
            if (QTest::currentTestFailed())
                return;
            // Until an upload moves on: its socket's data, or its end.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QVERIFY(!running());
        // One last pass after all uploads have finished, so no puzzle is left pending when the
        // counts below are taken.
        moderate();

        std::set<QString> answered;
        for (const auto &client : clients) {
            // Each upload must have succeeded and answered with its address. The set then proves
            // that the twelve ids are all different.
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
        // For each answered id, its record and its files are present exactly when it was not
        // deleted: no upload lost its record and no delete left anything behind.
        for (const QString &id : answered) {
            QCOMPARE(recorded.count(id) == 1, !deleted.count(id));
            QCOMPARE(published(id), !deleted.count(id));
        }
        // Records and deletions together account for all twelve uploads. Since the last pass left
        // nothing pending, every remaining record is approved and appears on the front page.
        QCOMPARE(int(recorded.size() + deleted.size()), Uploads);
        QCOMPARE(listedIds(get(QStringLiteral("/")).body).size(), recorded.size());
    }
};

PICTAVIA_TEST(CatalogSiteTest)
#include "tst_catalog_site.moc"
