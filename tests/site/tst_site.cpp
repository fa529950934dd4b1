#include "FormEncoder.h"
#include "PublishRun.h"
#include "RunningSite.h"
#include "SiteReceiver.h"
#include "TestRegistry.h"
#include "UploadTarget.h"

#include <functional>

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace {

// Bytes that begin and end as a JPEG file does, with `middle` inside.
QByteArray jpeg(const QByteArray &middle)
{
    return QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes \x00\x01\x02 & = % + ", 27) + middle
        + "\xFF\xD9";
}
QByteArray png(const QByteArray &middle)
{
    return "\x89PNG\r\n\x1A\n" + middle + QByteArray("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
}

// Every file below a folder, relative paths, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The value of a header of a whole HTTP response; empty when it has none.
QByteArray headerValue(const QByteArray &response, const QByteArray &name)
{
    const QList<QByteArray> lines = response.left(response.indexOf("\r\n\r\n")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    return {};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A request to the receiver as the web server would pass it.
struct Request
{
    FormMap form;
    std::optional<QByteArray> body; // when set, sent instead of the encoded form
    QHash<QString, QString> env { { QStringLiteral("REQUEST_METHOD"), QStringLiteral("POST") },
                                  { QStringLiteral("HTTP_HOST"), QStringLiteral("site.test:81") } };
    qint64 limit = SiteReceiver::DefaultMaxBodyBytes;

    Request()
    {
        form.insert("userid", "anna");
        form.insert("html", "<html>page</html>");
        form.insert("pictid", "0123456789abcdef0123456789abcdef");
        form.insert("size", "2x1");
        form.insert("tags", "sea, boats");
        form.insert("imgtype", "jpg");
        form.insert("preview", "preview.jpg");
        form.insert("prefile", jpeg("preview"));
        form.insert("addcat", "1");
        form.insert("adult", "0");
        form.insert("filesi", "2");
        form.insert("names1", "0a1b2c");
        form.insert("files1", jpeg("1"));
        form.insert("names2", "ffffff");
        form.insert("files2", jpeg("2"));
    }
};

// The receiver's answer to the request, as the web server would run it over that data folder;
// `bytesRead` tells how much of the body the receiver read.
SiteReceiver::Response send(Request &request, const QString &dataFolder,
                            qint64 *bytesRead = nullptr)
{
    const QByteArray body = request.body.value_or(FormEncoder::encodeForm(request.form));
    if (!request.env.contains(QStringLiteral("CONTENT_LENGTH")))
        request.env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(body.size()));
    QBuffer input;
    input.setData(body);
    input.open(QIODevice::ReadOnly);
    const SiteReceiver::Response response
        = SiteReceiver(dataFolder, request.limit).handle(request.env, input);
    if (bytesRead)
        *bytesRead = input.pos();
    return response;
}

using Arrange = std::function<void(Request &)>;

Arrange setField(const QByteArray &name, const QByteArray &value)
{
    return [=](Request &r) { r.form.insert(name, value); };
}
Arrange dropField(const QByteArray &name)
{
    return [=](Request &r) { r.form.remove(name); };
}
Arrange rawBody(const std::function<QByteArray(const QByteArray &)> &edit)
{
    return [=](Request &r) { r.body = edit(FormEncoder::encodeForm(r.form)); };
}

}

class ReceiverTest : public QObject
{
    Q_OBJECT

private slots:
    void goodUploadIsPublishedWhole()
    {
        QTemporaryDir data;
        Request request;
        const SiteReceiver::Response response = send(request, data.path());
        QCOMPARE(response.status, 200);
        QVERIFY2(response.body.startsWith("http://site.test:81/p/"), response.body);
        QVERIFY(response.body.endsWith("/puzzle.htm"));
        const QString id = QString::fromLatin1(response.body.split('/').at(4));
        QCOMPARE(filesBelow(data.path()),
                 QStringList({ "meta/" + id + ".ini", "www/p/" + id + "/0a1b2c.jpg",
                               "www/p/" + id + "/ffffff.jpg", "www/p/" + id + "/preview.jpg",
                               "www/p/" + id + "/puzzle.htm" }));
        const QString folder = data.filePath(QStringLiteral("www/p/") + id + QLatin1Char('/'));
        QCOMPARE(readFile(folder + "puzzle.htm"), QByteArray("<html>page</html>"));
        QCOMPARE(readFile(folder + "ffffff.jpg"), jpeg("2"));
        QCOMPARE(readFile(folder + "preview.jpg"), jpeg("preview"));
        QVERIFY(readFile(data.filePath("meta/" + id + ".ini")).contains("tags=sea, boats\n"));
        QVERIFY(response.cgiOutput().startsWith("Status: 200 OK\r\n"));
    }

    void hostileRequestsStoreNothing_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<int>("status");
        QTest::newRow("traversal in a piece name") << setField("names1", "../../x") << 400;
        QTest::newRow("encoded traversal") << rawBody([](const QByteArray &b) {
            return QByteArray(b).replace("names1=0a1b2c", "names1=%2E%2E%2Fxx");
        }) << 400;
        QTest::newRow("absolute piece name") << setField("names1", "/etc/x") << 400;
        QTest::newRow("upper-case piece name") << setField("names1", "0A1B2C") << 400;
        QTest::newRow("five digits") << setField("names1", "0a1b2") << 400;
        QTest::newRow("seven digits") << setField("names1", "0a1b2c3") << 400;
        QTest::newRow("same piece twice") << setField("names2", "0a1b2c") << 400;
        QTest::newRow("traversal in the preview") << setField("preview", "../preview.jpg") << 400;
        QTest::newRow("preview as a page") << setField("preview", "preview.htm") << 400;
        QTest::newRow("preview named like a piece") << setField("preview", "ffffff.jpg") << 400;
        QTest::newRow("image type with a path") << setField("imgtype", "jpg/../../x") << 400;
        QTest::newRow("image type htm") << setField("imgtype", "htm") << 400;
        QTest::newRow("piece that is a page") << setField("files2", "<script>x</script>") << 400;
        QTest::newRow("empty piece") << setField("files1", "") << 400;
        QTest::newRow("piece cut short") << setField("files1", jpeg("1").chopped(1)) << 400;
        QTest::newRow("preview cut short") << setField("prefile", jpeg("p").chopped(2)) << 400;
        QTest::newRow("png without its end") << Arrange([](Request &r) {
            r.form.insert("imgtype", "png");
            r.form.insert("files1", png("1"));
            r.form.insert("files2", png("2").chopped(4));
        }) << 400;
        QTest::newRow("Content-Length a few bytes short") << Arrange([](Request &r) {
            const qsizetype size = FormEncoder::encodeForm(r.form).size();
            r.env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(size - 3));
        }) << 400;
        QTest::newRow("no page") << dropField("html") << 400;
        QTest::newRow("empty page") << setField("html", "") << 400;
        QTest::newRow("no second piece") << dropField("files2") << 400;
        QTest::newRow("no user id") << dropField("userid") << 400;
        QTest::newRow("count not the grid") << setField("filesi", "3") << 400;
        QTest::newRow("grid too wide") << setField("size", "21x1") << 400;
        QTest::newRow("grid of zero") << setField("size", "0x2") << 400;
        QTest::newRow("flag not 0 or 1") << setField("adult", "yes") << 400;
        QTest::newRow("bad picture id") << setField("pictid", "../x") << 400;
        QTest::newRow("control bytes in tags") << setField("tags", "a\nb") << 400;
        QTest::newRow("unexpected field") << setField("extra", "1") << 400;
        QTest::newRow("duplicated field")
            << rawBody([](const QByteArray &b) { return b + "&tags=again"; }) << 400;
        QTest::newRow("truncated escape")
            << rawBody([](const QByteArray &b) { return b + "&x=%4"; }) << 400;
        QTest::newRow("escape without hex")
            << rawBody([](const QByteArray &b) { return b + "&x=%zz"; }) << 400;
        QTest::newRow("pair without equals")
            << rawBody([](const QByteArray &b) { return b + "&lonely"; }) << 400;
        QTest::newRow("trailing ampersand")
            << rawBody([](const QByteArray &b) { return b + "&"; }) << 400;
        QTest::newRow("empty body")
            << rawBody([](const QByteArray &) { return QByteArray(); }) << 400;
        QTest::newRow("body over the limit") << Arrange([](Request &r) { r.limit = 100; }) << 413;
        QTest::newRow("body shorter than announced") << Arrange([](Request &r) {
            r.env.insert(QStringLiteral("CONTENT_LENGTH"), QStringLiteral("99999"));
        }) << 400;
        QTest::newRow("no length") << Arrange([](Request &r) {
            r.env.insert(QStringLiteral("CONTENT_LENGTH"), QString());
        }) << 411;
        QTest::newRow("GET") << Arrange([](Request &r) {
            r.env.insert(QStringLiteral("REQUEST_METHOD"), QStringLiteral("GET"));
        }) << 405;
        QTest::newRow("host with a path") << Arrange([](Request &r) {
            r.env.insert(QStringLiteral("HTTP_HOST"), QStringLiteral("evil.test/x?"));
        }) << 400;
    }
    void hostileRequestsStoreNothing()
    {
        QFETCH(Arrange, arrange);
        QFETCH(int, status);
        QTemporaryDir data;
        // An earlier puzzle stays as it was.
        QDir().mkpath(data.filePath(QStringLiteral("www/p/0000000000000001")));
        QFile::copy(QStringLiteral(PICTAVIA_PHOTO),
                    data.filePath(QStringLiteral("www/p/0000000000000001/preview.jpg")));
        const QStringList before = filesBelow(data.path());

        Request request;
        arrange(request);
        qint64 bytesRead = -1;
        const SiteReceiver::Response response = send(request, data.path(), &bytesRead);

        QCOMPARE(response.status, status);
        QVERIFY2(response.body.startsWith("Error: "), response.body);
        QCOMPARE(filesBelow(data.path()), before);
        if (status == 413)
            QCOMPARE(bytesRead, 0); // refused before reading
    }

    // A body of many cheap fields is refused as soon as it passes what a 20 x 20 puzzle can send,
    // and an unknown name at once, before the rest of the body is looked at.
    void cheapFieldsAreRefusedEarly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QByteArray empties;
        for (int i = 0; i < 2 * 400 + 12; ++i)
            empties += "0=&";
        QTest::newRow("empty fields past the count") << empties.chopped(1) << "too many fields";
        QByteArray allNames = "userid=&tags=&html=&pictid=&size=&imgtype=&preview=&prefile=&addcat="
                              "&adult=&filesi=";
        for (int i = 1; i <= 400; ++i)
            allNames += "&names" + QByteArray::number(i) + "=&files" + QByteArray::number(i) + "=";
        QTest::newRow("every name a puzzle may send") << allNames << "empty page";
        QTest::newRow("one field more") << allNames + "&userid="
                                        << "too many fields";
        QTest::newRow("unknown name first") << QByteArray("0=&1=&2=") << "unexpected field 0";
        QTest::newRow("piece past the grid")
            << QByteArray("names401=x") << "unexpected field names401";
        QTest::newRow("padded index") << QByteArray("files01=x") << "unexpected field files01";
        QTest::newRow("index zero") << QByteArray("names0=x") << "unexpected field names0";
        QTest::newRow("no index") << QByteArray("files=x") << "unexpected field files";
    }
    void cheapFieldsAreRefusedEarly()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        QTemporaryDir data;
        Request request;
        request.body = body;
        const SiteReceiver::Response response = send(request, data.path());
        QCOMPARE(response.status, 400);
        QCOMPARE(response.body, "Error: " + reason.toUtf8() + '\n');
    }

    void unwritableSiteStoresNothing()
    {
        QTemporaryDir data;
        // A file where the published puzzles' folder belongs.
        QFile::copy(QStringLiteral(PICTAVIA_PHOTO), data.filePath(QStringLiteral("www")));
        Request request;
        const SiteReceiver::Response response = send(request, data.path());
        QCOMPARE(response.status, 500);
        QVERIFY(!response.body.startsWith("http://"));
        QVERIFY(filesBelow(data.filePath(QStringLiteral("staging"))).isEmpty());
    }

    void hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("usable");
        QTest::newRow("name") << QStringLiteral("puzzles.example.org") << true;
        QTest::newRow("address and port") << QStringLiteral("127.0.0.1:8080") << true;
        QTest::newRow("v6") << QStringLiteral("[::1]:8080") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("path") << QStringLiteral("a.org/x") << false;
        QTest::newRow("user") << QStringLiteral("u@a.org") << false;
        QTest::newRow("space") << QStringLiteral("a.org x") << false;
        QTest::newRow("port too long") << QStringLiteral("a.org:123456") << false;
    }
    void hosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, usable);
        QCOMPARE(SiteReceiver::isUsableHost(host), usable);
    }
};

class SiteTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The receiver runs from a folder of its own (with the catalogue's programs), beside an
        // old copy that holds a secret.
        QVERIFY(
            QFile::copy(QStringLiteral(KV_UPLOAD), programs.filePath(QStringLiteral("kv-upload"))));
        QVERIFY(QFile::copy(QStringLiteral(KV_CATALOG),
                            programs.filePath(QStringLiteral("kv-catalog"))));
        QVERIFY(QFile::copy(QStringLiteral(KV_ADMIN), programs.filePath(QStringLiteral("kv-admin"))));
        QFile old(programs.filePath(QStringLiteral("kv-upload.old")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("password=secret\n");
        old.close();
        site = std::make_unique<RunningSite>(1, QStringList(),
                                             programs.filePath(QStringLiteral("kv-upload")));
        QVERIFY2(site->ready, qPrintable(site->output()));
    }
    void cleanupTestCase() { site.reset(); }

    void publishedPuzzleEqualsTheCreatedOne()
    {
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("out/"));
        QDir().mkpath(folder);
        TPuzzleCreator puzzle;
        QVERIFY(createPuzzle(puzzle, folder, 4, 3));

        // The program finds the test server through "local.txt" beside it.
        const QString programFolder = work.filePath(QStringLiteral("program"));
        QDir().mkpath(programFolder);
        QFile local(programFolder + QStringLiteral("/local.txt"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(site->root().toUtf8() + "\n");
        local.close();

        QString error;
        const QByteArray address
            = publishPuzzle(puzzle, UploadTarget::uploadUrl(programFolder), &error);
        QVERIFY2(!address.isEmpty(), qPrintable(error));
        QVERIFY2(address.startsWith(site->root().toUtf8() + "/p/"), address);

        const QString id = QString::fromLatin1(address.split('/').at(4));
        const QString stored = site->publishedFolder() + QLatin1Char('/') + id;
        QStringList created = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(QDir(stored).entryList(QDir::Files, QDir::Name), created);
        QCOMPARE(created.size(), 4 * 3 + 2);
        for (const QString &name : created) {
            QVERIFY2(readFile(stored + QLatin1Char('/') + name) == readFile(folder + name),
                     qPrintable(name));
        }

        const QByteArray page = fetch(site->port,
                                      "GET " + address.mid(address.indexOf("/p/"))
                                          + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(page.startsWith("HTTP/1.0 200"), page.left(200));
        QVERIFY(page.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
        QVERIFY(page.contains("\r\nContent-Type: text/html"));
        QVERIFY(page.endsWith(puzzle.HtmlCode));

        // A published page runs its own script, eval and images from the site, and nothing else.
        const QByteArray policy = headerValue(page, "Content-Security-Policy");
        for (const char *directive :
             { "default-src 'none'", "script-src 'unsafe-inline' 'unsafe-eval'", "img-src 'self'",
               "connect-src 'none'", "form-action 'none'", "frame-ancestors 'none'",
               "base-uri 'none'" })
            QVERIFY2(policy.contains(directive), policy + " lacks " + directive);
    }

    void registerPageIsServed()
    {
        const QByteArray page
            = fetch(site->port, "GET /register.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(page.startsWith("HTTP/1.0 200"), page.left(200));
        QVERIFY(page.contains("User ID"));
    }

    void oversizedUploadIsRefused()
    {
        const QStringList before = filesBelow(site->data.path() + QStringLiteral("/www"));
        UploadClient client;
        client.post(QUrl(site->root() + QLatin1String(UploadTarget::UploadPath)),
                    "html=" + QByteArray(2 * 1024 * 1024, 'x'));
        client.waitForFinished();
        QVERIFY(!(client.succeeded() && UploadAnswer::isPublishedAddress(client.body())));
        QCOMPARE(filesBelow(site->data.path() + QStringLiteral("/www")), before);
    }

    void onlyTheUploadPathRunsTheReceiver_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("path after the receiver") << QByteArray("GET /cgi-bin/kv-upload.pl/x");
        QTest::newRow("post with a slash") << QByteArray("POST /cgi-bin/kv-upload.pl/");
        QTest::newRow("file beside the receiver") << QByteArray("GET /cgi-bin/kv-upload.pl.old");
        QTest::newRow("receiver's own name") << QByteArray("GET /cgi-bin/kv-upload");
        QTest::newRow("encoded slash") << QByteArray("GET /cgi-bin/kv-upload.pl%2Fx");
        QTest::newRow("dot segments") << QByteArray("GET /cgi-bin/x/../kv-upload.pl/x");
        QTest::newRow("the folder") << QByteArray("GET /cgi-bin/");
    }
    void onlyTheUploadPathRunsTheReceiver()
    {
        QFETCH(QByteArray, request);
        const QByteArray body
            = request.startsWith("POST") ? "Content-length: 3\r\n\r\na=b" : "\r\n";
        const QByteArray answer
            = fetch(site->port, request + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + body);
        QVERIFY2(answer.startsWith("HTTP/1.0 404"), answer.left(200));
        QVERIFY(!answer.contains("secret"));
        QVERIFY(!answer.contains("\x7F"
                                 "ELF"));
    }

    void otherScriptsAreNotRun()
    {
        const QByteArray answer = fetch(site->port,
                                        "POST /cgi-bin/other.pl HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                        "Content-length: 3\r\n\r\na=b");
        QVERIFY2(answer.startsWith("HTTP/1.0 404"), answer.left(200));
    }

private:
    QTemporaryDir programs;
    std::unique_ptr<RunningSite> site;
};

PICTAVIA_TEST(ReceiverTest)
PICTAVIA_TEST(SiteTest)
#include "tst_site.moc"
