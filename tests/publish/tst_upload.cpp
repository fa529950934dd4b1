/*
 * Tests the upload parts on their own: the form encoding, the form PuzzleForm builds from a
 * puzzle's fields and files, the bytes UploadClient sends, how it reads answers and failures, and
 * where UploadTarget sends the upload. Sending is checked directly, through a proxy and inside
 * TLS. A FakePuzzle writes piece and preview files holding every byte value into a temporary
 * folder, so encoding and file reading are checked for all 256 bytes. CaptureServer plays the site
 * and records what it receives, behaving according to its mode. The client tests call post, then
 * waitForFinished, which returns once the transfer has ended, and read the result afterwards.
 */
#include "CaptureServer.h"
#include "FormEncoder.h"
#include "PuzzleForm.h"
#include "TPuzzleCreator.h"
#include "TestRegistry.h"
#include "UploadAnswer.h"
#include "UploadClient.h"
#include "UploadTarget.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The default upload address, used when no local.txt exists (see target). It is on port 80, so its
// Host header carries no port.
const QUrl SiteUrl(QStringLiteral("http://puzzles.pictavia.example.org/cgi-bin/kv-upload.pl"));

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    // Checks that every byte was written, since a short write would change the files being
    // compared.
    QCOMPARE(file.write(bytes), bytes.size());
}

// The site's side of the encoding, written independently: "+" is a space, "%XY" a byte.
QByteArray decode(const QByteArray &text)
{
    QByteArray out;
    // A % counts as an escape only with two characters after it, e.g. "a%2Bb" gives "a+b". A
    // shorter tail is copied as it is.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size())
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16)), i += 2;
        else
            out += text[i];
    }
    return out;
}

// A puzzle as the creator leaves it, with its files in a folder: piece i holds "piece i" and
// the preview "preview", each with a byte of every value.
struct FakePuzzle
{
    // Defaults to 4 across by 3 down, which is 12 pieces.
    explicit FakePuzzle(int across = 4, int down = 3)
    {
        puzzle.PathToStore = dir.path() + QLatin1Char('/');
        puzzle.PiecesHor = across;
        puzzle.PiecesVer = down;
        // The page code holds a line break, an ampersand, a comma and a percent sign, so its
        // encoding can be seen in wireBytes.
        puzzle.HtmlCode = "<html>\r\npage & script, 100%</html>";
        puzzle.md5picture = QStringLiteral("0123456789abcdef0123456789abcdef");
        puzzle.ThumbFileName = QStringLiteral("preview.jpg");
        writeFile(puzzle.PathToStore + puzzle.ThumbFileName, "preview" + everyByte());
        for (int i = 1; i <= across * down; ++i) {
            // Six lowercase hex digits: i = 1 gives a00001 and i = 12 gives a0000c. PuzzleFiles is
            // all the names run together, six characters each.
            const QString name = QStringLiteral("%1").arg(0xa00000 + i, 6, 16);
            puzzle.PuzzleFiles += name;
            // Each file starts with its own label, so mixing up two pieces fails the comparisons.
            writeFile(puzzle.PathToStore + name + QStringLiteral(".jpg"),
                      "piece " + QByteArray::number(i) + everyByte());
        }
    }
    static QByteArray everyByte()
    {
        QByteArray bytes;
        // Byte values 0 to 255 in order, 256 bytes in all.
        for (int b = 0; b < 256; ++b)
            bytes += char(b);
        return bytes;
    }
    QTemporaryDir dir;
    TPuzzleCreator puzzle;
};

QByteArray httpAnswer(const QByteArray &body)
{
    // A 200 answer whose body is exactly the given bytes.
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
}

}

class UploadTest : public QObject
{
    Q_OBJECT

private slots:
    void encoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("comma and space") << QByteArray("red, blue") << QByteArray("red%2C+blue");
        QTest::newRow("plus equals percent") << QByteArray("a+b=c%") << QByteArray("a%2Bb%3Dc%25");
        QTest::newRow("left alone") << QByteArray("x.y?z") << QByteArray("x.y?z");
        QTest::newRow("space") << QByteArray(" ") << QByteArray("+");
        // The percent sign is escaped like any other byte, so text that is already escaped gets
        // escaped a second time.
        QTest::newRow("escape not escaped again") << QByteArray("%2B") << QByteArray("%252B");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // The length is given explicitly so that all 24 characters, control characters included,
        // are kept. Each becomes % and two uppercase hex digits, e.g. a comma becomes %2C.
        const QByteArray escaped("%&=,/\\][{}`~-_()*^$#!+\r\n", 24);
        for (const char c : escaped) {
            QTest::addRow("escaped 0x%02X", int(c))
                << QByteArray(1, c) << QByteArray("%" + QByteArray(1, c).toHex().toUpper());
        }
        // These 17 characters (letters, digits, some punctuation and a tab) pass through
        // unchanged.
        const QByteArray raw("azAZ09.:;?@'\"<>|\t", 17);
        for (const char c : raw)
            QTest::addRow("raw 0x%02X", int(c)) << QByteArray(1, c) << QByteArray(1, c);
    }
    void encoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(FormEncoder::encode(text), encoded);
    }

    // Encoding all 256 byte values and then decoding them independently must give the same bytes
    // back.
    void everyByteInAFileValue()
    {
        const QByteArray bytes = FakePuzzle::everyByte();
        const QByteArray encoded = FormEncoder::encode(bytes);
        QCOMPARE(decode(encoded), bytes);
        // 24 escapes of three bytes, the space as "+", everything else raw.
        QCOMPARE(encoded.size(), 256 + 24 * 2);
        for (int b = 0; b < 256; ++b) {
            // Every byte outside this 25-character set, space included, appears raw in the output.
            // Bytes inside it appear only as escapes, except % and +, which the output holds as
            // the escape mark and as the space.
            const bool special = QByteArray("%&=,/\\][{}`~-_()*^$#!+\r\n ", 25).contains(char(b));
            QVERIFY2(special == !encoded.contains(char(b)) || b == '%' || b == '+',
                     qPrintable(QString::number(b)));
        }
    }

    void formOfAFourByThreePuzzle()
    {
        FakePuzzle fake;
        const PuzzleForm result
            = PuzzleForm::build(fake.puzzle, { "anna", "red, blue", true, false });
        QCOMPARE(result.outcome, PuzzleForm::Outcome::Ready);
        QList<QByteArray> names;
        for (const auto &field : result.form)
            names << field.first;
        // Fields must come in this order, with the name and file of each piece alternating.
        QList<QByteArray> expected { "userid",  "html",    "pictid", "size",  "tags",  "imgtype",
                                     "preview", "prefile", "addcat", "adult", "filesi" };
        // Twelve pairs for the 4 x 3 grid: names1 and files1 up to names12 and files12.
        for (int i = 1; i <= 12; ++i)
            expected << "names" + QByteArray::number(i) << "files" + QByteArray::number(i);
        QCOMPARE(names, expected);

        const FormMap &form = result.form;
        // Across by down: 4 and 3 give "4x3".
        QCOMPARE(form.value("size"), QByteArray("4x3"));
        QCOMPARE(form.value("filesi"), QByteArray("12"));
        // The third name starts at offset 2 x 6 = 12 in PuzzleFiles.
        QCOMPARE(form.value("names3"), fake.puzzle.PuzzleFiles.mid(12, 6).toUtf8());
        // A file value holds the file's raw bytes; encoding only happens later, in FormEncoder.
        QCOMPARE(form.value("files12"), "piece 12" + FakePuzzle::everyByte());
        QCOMPARE(form.value("prefile"), "preview" + FakePuzzle::everyByte());
        QCOMPARE(form.value("html"), fake.puzzle.HtmlCode);
        QCOMPARE(form.value("pictid"), QByteArray("0123456789abcdef0123456789abcdef"));
        QCOMPARE(form.value("tags"), QByteArray("red, blue"));
        QCOMPARE(form.value("imgtype"), QByteArray("jpg"));
        QCOMPARE(form.value("preview"), QByteArray("preview.jpg"));
        QCOMPARE(form.value("addcat"), QByteArray("1"));
        QCOMPARE(form.value("adult"), QByteArray("0"));
    }

    void emptyInputsTravelAsEmptyValues()
    {
        // A one-piece puzzle with empty user and tags, the catalogue off and adult content on.
        FakePuzzle fake(1, 1);
        const PuzzleForm result = PuzzleForm::build(fake.puzzle, { "", "", false, true });
        const QByteArray body = FormEncoder::encodeForm(result.form);
        QVERIFY(body.startsWith("userid=&html="));
        QVERIFY(body.contains("&tags=&imgtype=jpg&"));
        // Empty inputs still travel as name= pairs, false and true become 0 and 1, and the space
        // in the file value becomes +.
        QVERIFY(body.contains("&addcat=0&adult=1&filesi=1&names1=a00001&files1=piece+1"));
    }

    void incompletePuzzleSendsNothing_data()
    {
        QTest::addColumn<std::function<void(FakePuzzle &)>>("spoil");
        QTest::addColumn<PuzzleForm::Outcome>("outcome");
        QTest::addColumn<QString>("missing");
        // Each row spoils the fake puzzle. missing names the file expected in missingFile, and is
        // empty when no file is to blame.
        QTest::newRow("no page created in this run")
            << std::function([](FakePuzzle &f) { f.puzzle.HtmlCode.clear(); })
            << PuzzleForm::Outcome::NoPuzzle << QString();
        QTest::newRow("names shorter than the grid")
            << std::function([](FakePuzzle &f) { f.puzzle.PuzzleFiles.chop(1); })
            << PuzzleForm::Outcome::NoPuzzle << QString();
        QTest::newRow("missing preview") << std::function([](FakePuzzle &f) {
            QFile::remove(f.puzzle.PathToStore + QStringLiteral("preview.jpg"));
        }) << PuzzleForm::Outcome::MissingFile
                                         << QStringLiteral("preview.jpg");
        QTest::newRow("missing last piece") << std::function([](FakePuzzle &f) {
            QFile::remove(f.puzzle.PathToStore + QStringLiteral("a0000c.jpg"));
        }) << PuzzleForm::Outcome::MissingFile
                                            << QStringLiteral("a0000c.jpg");
        // A folder with the file's name is reported the same way as an absent file.
        QTest::newRow("piece is a folder") << std::function([](FakePuzzle &f) {
            QFile::remove(f.puzzle.PathToStore + QStringLiteral("a00005.jpg"));
            QDir(f.puzzle.PathToStore).mkdir(QStringLiteral("a00005.jpg"));
        }) << PuzzleForm::Outcome::MissingFile
                                           << QStringLiteral("a00005.jpg");
    }
    void incompletePuzzleSendsNothing()
    {
        QFETCH(std::function<void(FakePuzzle &)>, spoil);
        QFETCH(PuzzleForm::Outcome, outcome);
        QFETCH(QString, missing);
        FakePuzzle fake;
        spoil(fake);
        const PuzzleForm result = PuzzleForm::build(fake.puzzle, { "anna", "x", true, false });
        QCOMPARE(result.outcome, outcome);
        // No partial form is returned in any of these cases.
        QVERIFY(result.form.isEmpty());
        if (missing.isEmpty())
            QVERIFY(result.missingFile.isEmpty());
        else
            QCOMPARE(result.missingFile, fake.puzzle.PathToStore + missing);
    }

    void wireBytes_data()
    {
        QTest::addColumn<bool>("viaProxy");
        QTest::newRow("direct") << false;
        QTest::newRow("through a proxy") << true;
    }
    // Compares every byte the server received, both directly and through a proxy.
    void wireBytes()
    {
        QFETCH(bool, viaProxy);
        CaptureServer server(CaptureServer::Mode::Answer, httpAnswer("http://x/p/1/puzzle.htm"));
        FakePuzzle fake(2, 1);
        const QByteArray body = FormEncoder::encodeForm(
            PuzzleForm::build(fake.puzzle, { "anna", "red, blue", true, false }).form);

        UploadClient client;
        QUrl url;
        QByteArray requestLine;
        QByteArray host;
        if (viaProxy) {
            // The capture server itself acts as the proxy, so the site URL is never contacted.
            client.setProxy(QStringLiteral("127.0.0.1"), server.port());
            url = SiteUrl;
            // Through a proxy, the request line holds the absolute URL and Host drops the default
            // port 80. Directly, the line holds only the path and Host keeps the port.
            requestLine = "POST http://puzzles.pictavia.example.org/cgi-bin/kv-upload.pl HTTP/1.0";
            host = "puzzles.pictavia.example.org";
        } else {
            url = QUrl(
                QStringLiteral("http://127.0.0.1:%1/cgi-bin/kv-upload.pl").arg(server.port()));
            requestLine = "POST /cgi-bin/kv-upload.pl HTTP/1.0";
            host = "127.0.0.1:" + QByteArray::number(server.port());
        }
        client.post(url, body);
        client.waitForFinished();

        // Header order and spelling are fixed, and Content-length is the size of the encoded body.
        const QByteArray expected = requestLine + "\r\nHost: " + host
            + "\r\nAccept: */*\r\nAccept-Language: en\r\n"
              "Content-type: application/x-www-form-urlencoded\r\nContent-length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        QCOMPARE(server.received, expected);
        // In the encoded body the line break becomes %0D%0A, & becomes %26, the comma %2C, the
        // percent sign %25 and the slash %2F, while < and > stay raw.
        QVERIFY(
            body.startsWith("userid=anna&html=<html>%0D%0Apage+%26+script%2C+100%25<%2Fhtml>"
                            "&pictid=0123456789abcdef0123456789abcdef&size=2x1&tags=red%2C+blue"));
        QVERIFY(client.succeeded());
        QCOMPARE(client.body(), QByteArray("http://x/p/1/puzzle.htm"));
    }

    void hostOnTheDefaultPortHasNoPort()
    {
        // request only builds the bytes and sends nothing, so no server is needed.
        UploadClient client;
        QVERIFY(client.request(SiteUrl, "a=b")
                    .startsWith("POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: "
                                "puzzles.pictavia.example.org\r\n"));
    }

    // endpoint is where the socket connects: the proxy when one is set, otherwise the URL's host,
    // with a missing port taken as 80.
    void endpoint_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("proxyHost");
        QTest::addColumn<int>("proxyPort");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("site on 80") << SiteUrl.toString() << QString() << 0
                                    << QStringLiteral("puzzles.pictavia.example.org") << 80;
        QTest::newRow("port in the URL") << QStringLiteral("http://127.0.0.1:8080/x") << QString()
                                         << 0 << QStringLiteral("127.0.0.1") << 8080;
        QTest::newRow("proxy") << SiteUrl.toString() << QStringLiteral("proxy.lan") << 3128
                               << QStringLiteral("proxy.lan") << 3128;
        QTest::newRow("proxy without a port")
            << QStringLiteral("http://127.0.0.1:8080/x") << QStringLiteral("proxy.lan") << 0
            << QStringLiteral("proxy.lan") << 80;
    }
    void endpoint()
    {
        QFETCH(QString, url);
        QFETCH(QString, proxyHost);
        QFETCH(int, proxyPort);
        QFETCH(QString, host);
        QFETCH(int, port);
        UploadClient client;
        // An empty proxy host with port 0 means no proxy, as the first two rows show.
        client.setProxy(proxyHost, quint16(proxyPort));
        QCOMPARE(client.endpoint(QUrl(url)), (UploadClient::Endpoint { host, quint16(port) }));
    }

    // transferred is what succeeded() returns; published is whether the body is taken as a puzzle
    // address.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("transferred");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QByteArray>("body");
        const QByteArray address("http://127.0.0.1/p/ab/puzzle.htm");
        QTest::newRow("address") << httpAnswer(address) << true << true << address;
        QTest::newRow("capitals") << httpAnswer("HTTP://X.ORG/") << true << true
                                  << QByteArray("HTTP://X.ORG/");
        QTest::newRow("line break kept")
            << httpAnswer(address + "\r\n") << true << true << QByteArray(address + "\r\n");
        QTest::newRow("shorter than seven")
            << httpAnswer("http:/") << true << false << QByteArray("http:/");
        QTest::newRow("https address") << httpAnswer("https://x.org/p/1/puzzle.htm") << true << true
                                       << QByteArray("https://x.org/p/1/puzzle.htm");
        QTest::newRow("https in capitals")
            << httpAnswer("HTTPS://X.ORG/") << true << true << QByteArray("HTTPS://X.ORG/");
        // https:/ is seven characters long yet not an address, so length alone does not decide.
        QTest::newRow("https cut short")
            << httpAnswer("https:/") << true << false << QByteArray("https:/");
        QTest::newRow("empty") << httpAnswer("") << true << false << QByteArray();
        QTest::newRow("error page")
            << QByteArray("HTTP/1.0 500 Internal Server Error\r\n\r\n<h1>500</h1>") << true << false
            << QByteArray("<h1>500</h1>");
        // The status line plays no part: a 404 carrying an address counts as published.
        QTest::newRow("status ignored")
            << QByteArray("HTTP/1.0 404 Not Found\r\n\r\n" + address) << true << true << address;
        // There is no blank line ending the headers, so the answer never completed and the
        // transfer fails.
        QTest::newRow("no header end")
            << QByteArray("HTTP/1.0 200 OK\r\n") << false << false << QByteArray();
        // Content-Length 99 announces more bytes than arrive, which fails the transfer.
        QTest::newRow("shorter than announced")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\n" + address) << false
            << false << QByteArray();
        // A body of MaxResponseBytes plus seven bytes is over the limit, so the transfer fails and
        // no body is kept.
        QTest::newRow("over the cap")
            << httpAnswer("http://" + QByteArray(UploadClient::MaxResponseBytes, 'a')) << false
            << false << QByteArray();
    }
    void answers()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, transferred);
        QFETCH(bool, published);
        QFETCH(QByteArray, body);
        CaptureServer server(CaptureServer::Mode::Answer, response);
        UploadClient client;
        QSignalSpy finished(&client, &UploadClient::finished);
        client.post(
            QUrl(QStringLiteral("http://127.0.0.1:%1/cgi-bin/kv-upload.pl").arg(server.port())),
            "a=b");
        client.waitForFinished();
        // finished is emitted exactly once per post.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(client.succeeded(), transferred);
        QCOMPARE(client.body(), body);
        QCOMPARE(client.succeeded() && UploadAnswer::isPublishedAddress(client.body()), published);
        // Every failure carries some error text.
        QVERIFY(client.succeeded() || !client.errorText().isEmpty());
    }

    // The site's one-line reason for refusing an upload, to show under the usual message.
    void refusalReasons_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the site's refusal")
            << QByteArray("Error: the tags must be at most 256 characters of text\n")
            << QStringLiteral("the tags must be at most 256 characters of text");
        // Only the first line counts, without its \r\n.
        QTest::newRow("first line only")
            << QByteArray("Error: too many fields\r\nmore\n") << QStringLiteral("too many fields");
        // The escape byte 0x1B becomes a question mark, and the rest of the sequence stays.
        QTest::newRow("control characters")
            << QByteArray("Error: a\x1B[31mb\n") << QStringLiteral("a?[31mb");
        // A 500-character reason is cut to 200 characters followed by an ellipsis, U+2026.
        QTest::newRow("long") << "Error: " + QByteArray(500, 'x')
                              << QString(200, QLatin1Char('x')) + QChar(0x2026);
        // A body that does not start with "Error: ", or has nothing after it, gives an empty
        // reason.
        QTest::newRow("an error page") << QByteArray("<h1>500</h1>") << QString();
        QTest::newRow("an address") << QByteArray("http://x/") << QString();
        QTest::newRow("empty reason") << QByteArray("Error: \n") << QString();
    }
    void refusalReasons()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        QCOMPARE(UploadAnswer::refusalReason(body), reason);
    }

    // An https site gets the same request inside TLS, its certificate checked.
    void tls_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted certificate") << true;
        QTest::newRow("unknown certificate") << false;
    }
    void tls()
    {
        QFETCH(bool, trusted);
        const QByteArray address("https://127.0.0.1/p/1/puzzle.htm");
        // true makes the capture server speak TLS.
        CaptureServer server(CaptureServer::Mode::Answer, httpAnswer(address), true);
        UploadClient client;
        // A 10 s timeout leaves room for the handshake.
        client.setTimeout(10000);
        if (trusted)
            client.addTrustedCertificates({ testCertificate() });
        const QUrl url(
            QStringLiteral("https://127.0.0.1:%1/site/cgi-bin/kv-upload.pl").arg(server.port()));
        client.post(url, "a=b&c=%25");
        client.waitForFinished();
        if (!trusted) {
            QVERIFY(!client.succeeded());
            QVERIFY2(client.errorText().contains(QStringLiteral("certificate")),
                     qPrintable(client.errorText()));
            // With an untrusted certificate none of the request reaches the server.
            QVERIFY(server.received.isEmpty());
            return;
        }
        QVERIFY2(client.succeeded(), qPrintable(client.errorText()));
        QCOMPARE(client.body(), address);
        // Inside TLS, the bytes sent are the same ones request() builds for plain http.
        QCOMPARE(server.received, client.request(url, "a=b&c=%25"));
        QVERIFY(server.received.startsWith(
            "POST /site/cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: 127.0.0.1:"));
    }

    void failedTransfers_data()
    {
        // Each row sets up a failing server, or none, and returns the port to post to. The server
        // stays in the pointer so it lives for the whole test.
        QTest::addColumn<std::function<quint16(std::unique_ptr<CaptureServer> &)>>("arrange");
        QTest::newRow("refused") << std::function([](std::unique_ptr<CaptureServer> &server) {
            // A port that was just free and has nobody listening now.
            const quint16 port = CaptureServer().port();
            // server is still empty here, so reset changes nothing; the unnamed server above is
            // already gone.
            server.reset();
            return port;
        });
        QTest::newRow("never answers") << std::function([](std::unique_ptr<CaptureServer> &server) {
            // A server that never answers lets the transfer end only through the 1.5 s timeout set
            // below.
            server = std::make_unique<CaptureServer>(CaptureServer::Mode::Silent);
            return server->port();
        });
        QTest::newRow("reset halfway") << std::function([](std::unique_ptr<CaptureServer> &server) {
            server = std::make_unique<CaptureServer>(CaptureServer::Mode::ResetHalfway);
            return server->port();
        });
    }
    void failedTransfers()
    {
        QFETCH(std::function<quint16(std::unique_ptr<CaptureServer> &)>, arrange);
        std::unique_ptr<CaptureServer> server;
        const quint16 port = arrange(server);
        UploadClient client;
        // 1500 ms bounds how long the silent row can wait.
        client.setTimeout(1500);
        QSignalSpy finished(&client, &UploadClient::finished);
        client.post(QUrl(QStringLiteral("http://127.0.0.1:%1/cgi-bin/kv-upload.pl").arg(port)),
                    QByteArray(4 * 1024 * 1024, 'z'));
        client.waitForFinished();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!client.succeeded());
        QVERIFY(client.body().isEmpty());
        QVERIFY(!client.errorText().isEmpty());
        // Once failure has been reported, the client no longer counts as running.
        QVERIFY(!client.isRunning());
        // Nothing arrives late: not from what was still queued, nor from the socket's removal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 1);
    }

    // How much of the request has gone out, up to all of it.
    void sendingIsReported()
    {
        // A Silent server keeps the connection open without answering, so progress depends on
        // sending alone.
        CaptureServer server(CaptureServer::Mode::Silent);
        UploadClient client;
        QSignalSpy sending(&client, &UploadClient::sending);
        const QByteArray body(3 * 1024 * 1024, 'z');
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port()));
        // total is the whole request, headers and body, not the body alone.
        const qint64 total = client.request(url, body).size();
        client.post(url, body);
        // Waits until a sending report covers every byte.
        QTRY_VERIFY(!sending.isEmpty() && sending.last().at(0).toLongLong() == total);
        qint64 before = 0;
        for (const QList<QVariant> &step : sending) {
            // Each report carries the same total and a sent count strictly larger than the one
            // before.
            QCOMPARE(step.at(1).toLongLong(), total);
            QVERIFY(step.at(0).toLongLong() > before);
            before = step.at(0).toLongLong();
        }
        // Ends the wait for an answer the silent server will never give.
        client.abort();
    }

    void abortEndsTheWaitOnce()
    {
        CaptureServer server(CaptureServer::Mode::Silent);
        UploadClient client;
        QSignalSpy finished(&client, &UploadClient::finished);
        client.post(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.port())), "a=b");
        // Aborts from inside waitForFinished, 100 ms after it starts.
        QTimer::singleShot(100, &client, &UploadClient::abort);
        client.waitForFinished();
        QCOMPARE(finished.size(), 1);
        QVERIFY(!client.succeeded());
        // A second abort after the end emits nothing more.
        client.abort();
        QCOMPARE(finished.size(), 1);
    }

    void target_data()
    {
        QTest::addColumn<QByteArray>("localTxt"); // null: no file
        QTest::addColumn<QString>("upload");
        QTest::newRow("no local.txt")
            << QByteArray()
            << QStringLiteral("http://puzzles.pictavia.example.org/cgi-bin/kv-upload.pl");
        QTest::newRow("empty local.txt")
            << QByteArray("") << QStringLiteral("http://127.0.0.1:8080/cgi-bin/kv-upload.pl");
        // Only the first line counts. Its path is kept and /cgi-bin/kv-upload.pl is added after
        // it.
        QTest::newRow("address with path")
            << QByteArray("http://127.0.0.1:9000/some/where\nsecond line")
            << QStringLiteral("http://127.0.0.1:9000/some/where/cgi-bin/kv-upload.pl");
        QTest::newRow("https") << QByteArray("https://puzzles.example.net\n")
                               << QStringLiteral(
                                      "https://puzzles.example.net/cgi-bin/kv-upload.pl");
        // A trailing slash in the address is not doubled.
        QTest::newRow("https with a path and a slash")
            << QByteArray("https://example.net:8443/puzzles/")
            << QStringLiteral("https://example.net:8443/puzzles/cgi-bin/kv-upload.pl");
        // The query and the fragment are dropped.
        QTest::newRow("query left out")
            << QByteArray("http://example.net/a?b=c#d")
            << QStringLiteral("http://example.net/a/cgi-bin/kv-upload.pl");
        QTest::newRow("no scheme, spaces")
            << QByteArray("  localhost:81 \r\n")
            << QStringLiteral("http://localhost:81/cgi-bin/kv-upload.pl");
        // A scheme other than http or https gives the same address as an empty file.
        QTest::newRow("not http") << QByteArray("ftp://x.org/")
                                  << QStringLiteral("http://127.0.0.1:8080/cgi-bin/kv-upload.pl");
    }
    void target()
    {
        QFETCH(QByteArray, localTxt);
        QFETCH(QString, upload);
        QTemporaryDir folder;
        QTemporaryDir user;
        if (!localTxt.isNull())
            writeFile(folder.filePath(QStringLiteral("local.txt")), localTxt);
        // The user folder is empty here, so only the program's file counts.
        QCOMPARE(UploadTarget::uploadUrl(folder.path(), user.path()).toString(), upload);
        // The register page is the same address with /register.html in place of the upload script.
        QString registerPage = upload;
        registerPage.replace(QStringLiteral("/cgi-bin/kv-upload.pl"),
                             QStringLiteral("/register.html"));
        QCOMPARE(UploadTarget::registerUrl(folder.path(), user.path()).toString(), registerPage);
    }

    // The user's own local.txt, in their configuration folder, goes before the program's.
    void userTarget_data()
    {
        QTest::addColumn<QByteArray>("user"); // null: no file
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("upload");
        QTest::newRow("the user's only")
            << QByteArray("https://mine.example.net") << QByteArray()
            << QStringLiteral("https://mine.example.net/cgi-bin/kv-upload.pl");
        QTest::newRow("both") << QByteArray("https://mine.example.net")
                              << QByteArray("http://127.0.0.1:9000")
                              << QStringLiteral("https://mine.example.net/cgi-bin/kv-upload.pl");
        QTest::newRow("the program's only")
            << QByteArray() << QByteArray("http://127.0.0.1:9000")
            << QStringLiteral("http://127.0.0.1:9000/cgi-bin/kv-upload.pl");
    }
    void userTarget()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, program);
        QFETCH(QString, upload);
        QTemporaryDir programFolder;
        QTemporaryDir userFolder;
        // A null row writes no file at all, unlike an empty one.
        if (!user.isNull())
            writeFile(userFolder.filePath(QStringLiteral("local.txt")), user);
        if (!program.isNull())
            writeFile(programFolder.filePath(QStringLiteral("local.txt")), program);
        // The user's file wins whenever it exists; the program's file is used only without it.
        QCOMPARE(UploadTarget::uploadUrl(programFolder.path(), userFolder.path()).toString(),
                 upload);
    }
};

PICTAVIA_TEST(UploadTest)
#include "tst_upload.moc"
