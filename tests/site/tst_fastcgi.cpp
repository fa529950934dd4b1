/*
 * Tests the FastCGI connection loop by feeding it byte streams over a Unix socketpair and checking
 * the records it writes back. Helpers build input records, and `converse` runs
 * `FastCgi::serveConnection` on one end of the socketpair in a thread. That thread's handler
 * echoes REQUEST_URI and any body, a second thread writes the input, and the main thread reads
 * until end of file. `parseRecords` splits the answer and fails the test on bad framing, and
 * `stdoutOf` and `countOf` select records by request id. Each test then compares the handler's
 * call count and the records with what the input should produce.
 */
#include "FastCgi.h"
#include "TestRegistry.h"

#include <atomic>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <QTest>

namespace {

// One record decoded from the loop's answer, with its padding already dropped.
struct Record
{
    quint8 type = 0;
    quint16 id = 0;
    QByteArray content;
};

// A record with `padding` bytes after the content, whatever its length (the web server may pad
// more than it needs to).
QByteArray paddedRecord(quint8 type, quint16 id, QByteArrayView content, int padding)
{
    QByteArray out;
    // Header layout: version 1, type, id high then low byte, content length high then low byte,
    // padding length, and a reserved zero. For example, 300 bytes of content give the length bytes
    // 1 and 44.
    out += char(1);
    out += char(type);
    out += char(id >> 8);
    out += char(id & 0xFF);
    out += char(content.size() >> 8);
    out += char(content.size() & 0xFF);
    out += char(padding);
    out += char(0);
    out.append(content);
    return out + QByteArray(padding, '\x55');
}

// Eight-byte BEGIN_REQUEST body: the role big-endian in bytes 0–1, byte 2 set to 1 when the
// connection is to be kept, and the rest zero. Role 1 is the default; refusedRequests passes 2.
QByteArray begin(quint16 id, bool keep, quint16 role = 1)
{
    QByteArray body(8, '\0');
    body[0] = char(role >> 8);
    body[1] = char(role & 0xFF);
    body[2] = char(keep ? 1 : 0);
    return FastCgi::record(FastCgi::BeginRequest, id, body);
}

// A whole GET request for `uri`: BEGIN_REQUEST, its parameters, the empty PARAMS and STDIN.
QByteArray request(quint16 id, const QByteArray &uri, bool keep)
{
    return begin(id, keep)
        + FastCgi::record(FastCgi::Params, id,
                          FastCgi::nameValue("REQUEST_METHOD", "GET")
                              + FastCgi::nameValue("REQUEST_URI", uri))
        + FastCgi::record(FastCgi::Params, id, {}) + FastCgi::record(FastCgi::Stdin, id, {});
}

// The records of an answer; fails the test when one is cut short or badly padded.
QList<Record> parseRecords(const QByteArray &bytes)
{
    QList<Record> records;
    qsizetype at = 0;
    // Stops once fewer than a header's worth of bytes remain; any leftover is then reported at the
    // check below the loop.
    while (at + FastCgi::HeaderBytes <= bytes.size()) {
        const auto byte = [&](qsizetype i) { return quint8(bytes[at + i]); };
        Record r;
        r.type = byte(1);
        r.id = quint16((byte(2) << 8) | byte(3));
        const int length = (byte(4) << 8) | byte(5);
        const int padding = byte(6);
        // A record passes only if its version is 1, its content plus padding is a multiple of 8,
        // and it ends within the buffer. For example, length 13 with padding 3 gives 16 and
        // passes.
        if (byte(0) != 1 || (length + padding) % 8 != 0
            || at + FastCgi::HeaderBytes + length + padding > bytes.size()) {
            QTest::qFail("a malformed record in the answer", __FILE__, __LINE__);
            return records;
        }
        r.content = bytes.mid(at + FastCgi::HeaderBytes, length);
        records.append(r);
        at += FastCgi::HeaderBytes + length + padding;
    }
    if (at != bytes.size())
        QTest::qFail("bytes after the last record", __FILE__, __LINE__);
    return records;
}

// The STDOUT stream of request `id`.
QByteArray stdoutOf(const QList<Record> &records, quint16 id)
{
    // Joins every STDOUT record for `id` in order, so two requests that reuse an id have their
    // answers concatenated.
    QByteArray out;
    for (const Record &r : records) {
        if (r.type == FastCgi::Stdout && r.id == id)
            out += r.content;
    }
    return out;
}

int countOf(const QList<Record> &records, quint8 type, quint16 id)
{
    return int(std::count_if(records.begin(), records.end(),
                             [&](const Record &r) { return r.type == type && r.id == id; }));
}

// The connection loop on one end of a socketpair: `input` goes in, `chunk` bytes per write, then
// the writing side is shut; everything the loop answers until it returns comes back.
struct Conversation
{
    QByteArray answer;
    int handled = 0;
};

// The default chunk of 1 MiB sends most inputs in a single write.
Conversation converse(const QByteArray &input, int chunk = 1 << 20)
{
    int fds[2];
    // When socketpair fails, an empty Conversation comes back, which tests see as no answer and
    // zero handled requests.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return {};
    // Incremented on the server thread and read only after that thread is joined.
    std::atomic<int> handled = 0;
    // After the loop returns, the server end is shut so that the read loop below reaches end of
    // file even though fds[1] is still open.
    std::thread server([&] {
        FastCgi::serveConnection(fds[1],
                                 [&](const QHash<QString, QString> &env, const QByteArray &body) {
                                     ++handled;
                                     return "Status: 200 OK\r\n\r\npage "
                                         + env.value(QStringLiteral("REQUEST_URI")).toUtf8()
                                         + (body.isEmpty() ? QByteArray() : " body " + body);
                                 });
        ::shutdown(fds[1], SHUT_RDWR);
    });
    // Writing on its own thread lets the main thread read answers at the same time; if one thread
    // wrote everything before reading, both sides could block once the socket buffers filled.
    // After the input, the write side is shut so the loop sees end of input.
    std::thread writer([&] {
        for (qsizetype at = 0; at < input.size(); at += chunk) {
            const qsizetype size = qMin<qsizetype>(chunk, input.size() - at);
            // MSG_NOSIGNAL turns a write to an end the loop has already closed into an error
            // instead of a SIGPIPE; a failed or short send stops the writing.
            if (::send(fds[0], input.constData() + at, size_t(size), MSG_NOSIGNAL) != size)
                break;
        }
        ::shutdown(fds[0], SHUT_WR);
    });
    Conversation result;
    char buffer[65536];
    for (;;) {
        // Reads until end of file (0) or an error (negative).
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.answer.append(buffer, n);
    }
    // Both threads are joined before the descriptors are closed, so neither thread uses a closed
    // descriptor.
    writer.join();
    server.join();
    ::close(fds[0]);
    ::close(fds[1]);
    result.handled = handled;
    return result;
}

}

// The FastCGI connection loop of the catalogue's page program, driven over a socketpair as the
// web server would drive it, and as a faulty or hostile peer would.
class FastCgiTest : public QObject
{
    Q_OBJECT

private slots:
    void requestInPiecesWithPadding_data()
    {
        // Chunks of 1 and 3 bytes split headers and fields mid-way; 8 bytes matches the header
        // size.
        QTest::addColumn<int>("chunk");
        QTest::newRow("a byte at a time") << 1;
        QTest::newRow("3 bytes") << 3;
        QTest::newRow("headers apart") << 8;
        QTest::newRow("at once") << (1 << 20);
    }
    void requestInPiecesWithPadding()
    {
        QFETCH(int, chunk);
        // The 300-byte URI value is longer than 127 bytes, so the FastCGI name-value encoding
        // needs its four-byte length form. The first PARAMS record below ends five bytes in,
        // inside the first pair, and is padded with 11 bytes, more than it needs.
        const QByteArray pairs = FastCgi::nameValue("REQUEST_METHOD", "GET")
            + FastCgi::nameValue("REQUEST_URI", "/catalog/?tag=" + QByteArray(300, 'x'));
        // The parameters in three records, one cut inside a pair and padded more than needed.
        const QByteArray input = begin(7, false)
            + paddedRecord(FastCgi::Params, 7, pairs.left(5), 11)
            + FastCgi::record(FastCgi::Params, 7, pairs.mid(5, 200))
            + paddedRecord(FastCgi::Params, 7, pairs.mid(205), 0)
            + FastCgi::record(FastCgi::Params, 7, {}) + paddedRecord(FastCgi::Stdin, 7, {}, 8);
        const Conversation talk = converse(input, chunk);
        const QList<Record> records = parseRecords(talk.answer);
        QCOMPARE(talk.handled, 1);
        QCOMPARE(stdoutOf(records, 7),
                 "Status: 200 OK\r\n\r\npage /catalog/?tag=" + QByteArray(300, 'x'));
        QCOMPARE(records.last().type, quint8(FastCgi::EndRequest));
        // Eight zero bytes: an application status of 0 and a complete protocol status, followed by
        // reserved bytes.
        QCOMPARE(records.last().content, QByteArray(8, '\0'));
        QCOMPARE(countOf(records, FastCgi::EndRequest, 7), 1);
    }

    // A form's body reaches the handler whole from several STDIN records; one larger than the
    // limit is refused without running the handler, and the next request starts afresh.
    void bodyOfAPost()
    {
        // Builds one POST for `id` whose body is sent as one STDIN record per part, followed by
        // the empty STDIN record.
        const auto post = [](quint16 id, const QList<QByteArray> &parts, bool keep) {
            QByteArray input = begin(id, keep)
                + FastCgi::record(FastCgi::Params, id, FastCgi::nameValue("REQUEST_URI", "/f"))
                + FastCgi::record(FastCgi::Params, id, {});
            for (const QByteArray &part : parts)
                input += FastCgi::record(FastCgi::Stdin, id, part);
            return input + FastCgi::record(FastCgi::Stdin, id, {});
        };
        // Half the limit each, so three parts add up to one and a half times MaxContentBytes.
        const QByteArray chunk(FastCgi::MaxContentBytes / 2, 'k');
        const Conversation talk
            = converse(post(1, { "name=a", "nna" }, true) + post(2, { chunk, chunk, chunk }, true)
                       + post(3, { "key=b" }, false));
        const QList<Record> records = parseRecords(talk.answer);
        QCOMPARE(talk.handled, 2);
        QCOMPARE(stdoutOf(records, 1), QByteArray("Status: 200 OK\r\n\r\npage /f body name=anna"));
        QVERIFY(stdoutOf(records, 2).startsWith("Status: 413"));
        QCOMPARE(stdoutOf(records, 3), QByteArray("Status: 200 OK\r\n\r\npage /f body key=b"));
    }

    void largeAnswerInSeveralRecords()
    {
        // 200000 bytes cannot fit in one record's 16-bit content length (at most 65535), so at
        // least 4 STDOUT records are needed, since 200000 / 65535 ≈ 3.05.
        const QByteArray output(200000, 'p');
        const QByteArray encoded = FastCgi::response(3, output);
        const QList<Record> records = parseRecords(encoded);
        QCOMPARE(stdoutOf(records, 3), output);
        QVERIFY(countOf(records, FastCgi::Stdout, 3) >= 4);
        // The empty STDOUT record that closes the stream comes just before END_REQUEST.
        QVERIFY(records.at(records.size() - 2).content.isEmpty());
        QCOMPARE(records.last().type, quint8(FastCgi::EndRequest));
    }

    void keptConnectionServesRequestsInTurn()
    {
        // Id 1 is used again after its first request has ended. The third request does not keep
        // the connection, so request 3 is never answered.
        const Conversation talk = converse(request(1, "/a", true) + request(2, "/b", true)
                                           + request(1, "/c", false) + request(3, "/never", true));
        const QList<Record> records = parseRecords(talk.answer);
        QCOMPARE(talk.handled, 3);
        QCOMPARE(stdoutOf(records, 2), QByteArray("Status: 200 OK\r\n\r\npage /b"));
        QCOMPARE(stdoutOf(records, 1),
                 QByteArray("Status: 200 OK\r\n\r\npage /aStatus: 200 OK\r\n\r\npage /c"));
        // The third request did not keep the connection: the fourth is never read.
        QCOMPARE(countOf(records, FastCgi::EndRequest, 3), 0);
    }

    // An aborted request is ended once; what the server still sends for it is ignored, and the
    // next request on the kept connection is answered as usual.
    void abortOnKeptConnection()
    {
        // The abort arrives in the middle of the parameters. The later PARAMS, the STDIN and the
        // second abort all belong to a request that has already ended.
        const QByteArray input = begin(1, true)
            + FastCgi::record(FastCgi::Params, 1, FastCgi::nameValue("REQUEST_URI", "/gone"))
            + FastCgi::record(FastCgi::AbortRequest, 1, {})
            + FastCgi::record(FastCgi::Params, 1, {}) + FastCgi::record(FastCgi::Stdin, 1, {})
            + FastCgi::record(FastCgi::AbortRequest, 1, {}) + request(2, "/next", false);
        const Conversation talk = converse(input);
        const QList<Record> records = parseRecords(talk.answer);
        QCOMPARE(countOf(records, FastCgi::EndRequest, 1), 1);
        QVERIFY(stdoutOf(records, 1).isEmpty());
        QCOMPARE(talk.handled, 1);
        QCOMPARE(stdoutOf(records, 2), QByteArray("Status: 200 OK\r\n\r\npage /next"));
    }

    void abortEndsConnectionNotKept()
    {
        // An abort on a connection that is not kept ends the connection, so request 5 is never
        // read and END_REQUEST is the only record.
        const Conversation talk
            = converse(begin(4, false) + FastCgi::record(FastCgi::AbortRequest, 4, {})
                       + request(5, "/after", true));
        const QList<Record> records = parseRecords(talk.answer);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().type, quint8(FastCgi::EndRequest));
        QCOMPARE(talk.handled, 0);
    }

    void managementRecords()
    {
        // GET_VALUES names with empty values. The unknown name is expected to be left out of the
        // answer.
        const QByteArray asked = FastCgi::nameValue("FCGI_MAX_CONNS", "")
            + FastCgi::nameValue("FCGI_MPXS_CONNS", "") + FastCgi::nameValue("NO_SUCH_VALUE", "");
        const Conversation talk
            = converse(FastCgi::record(FastCgi::GetValues, 0, asked)
                       + FastCgi::record(77, 0, QByteArray(8, '\0')) + request(1, "/", false));
        const QList<Record> records = parseRecords(talk.answer);
        QVERIFY(records.size() >= 3);
        QCOMPARE(records[0].type, quint8(FastCgi::GetValuesResult));
        QCOMPARE(records[0].id, quint16(0));
        const auto values = FastCgi::parseParams(records[0].content);
        QVERIFY(values);
        // The loop reports one connection and no multiplexing.
        QCOMPARE(*values,
                 (QHash<QString, QString> {
                     { QStringLiteral("FCGI_MAX_CONNS"), QStringLiteral("1") },
                     { QStringLiteral("FCGI_MPXS_CONNS"), QStringLiteral("0") } }));
        QCOMPARE(records[1].type, quint8(FastCgi::UnknownType));
        QCOMPARE(quint8(records[1].content[0]), quint8(77));
        QCOMPARE(talk.handled, 1);
    }

    // Parameters past the limit are refused with 400 without being kept, and the connection
    // goes on.
    void oversizedParameters()
    {
        QByteArray input = begin(9, true);
        // Six records of about 60000 bytes each put roughly 360000 bytes of parameters on request
        // 9. The input goes in 4096-byte writes.
        const QByteArray chunk = FastCgi::nameValue("HTTP_X_FILLER", QByteArray(60000, 'f'));
        for (int i = 0; i < 6; ++i)
            input += FastCgi::record(FastCgi::Params, 9, chunk);
        input += FastCgi::record(FastCgi::Params, 9, {}) + FastCgi::record(FastCgi::Stdin, 9, {})
            + request(10, "/fine", false);
        const Conversation talk = converse(input, 4096);
        const QList<Record> records = parseRecords(talk.answer);
        QVERIFY(stdoutOf(records, 9).startsWith("Status: 400"));
        QCOMPARE(countOf(records, FastCgi::EndRequest, 9), 1);
        QCOMPARE(talk.handled, 1);
        QCOMPARE(stdoutOf(records, 10), QByteArray("Status: 200 OK\r\n\r\npage /fine"));
    }

    void refusedRequests()
    {
        // A role other than responder, then a second request while one is under way.
        const Conversation talk = converse(begin(1, true, 2) + begin(2, true) + begin(3, true)
                                           + FastCgi::record(FastCgi::Params, 2, {})
                                           + FastCgi::record(FastCgi::Stdin, 2, {}));
        const QList<Record> records = parseRecords(talk.answer);
        // Five records: END for request 1 (refused role), END for request 3 (sent while request 2
        // was under way), then request 2's STDOUT, its empty STDOUT and its END.
        QCOMPARE(records.size(), 5);
        QCOMPARE(records[0].type, quint8(FastCgi::EndRequest));
        QCOMPARE(quint8(records[0].content[4]), quint8(3)); // unknown role
        QCOMPARE(records[1].id, quint16(3));
        QCOMPARE(quint8(records[1].content[4]), quint8(1)); // cannot multiplex
        QCOMPARE(countOf(records, FastCgi::EndRequest, 2), 1);
    }

    void brokenInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("wrong version")
            << QByteArray("\x02\x01\x00\x01\x00\x08\x00\x00", 8) + QByteArray(8, '\0');
        QTest::newRow("record cut short") << begin(1, false).left(12);
        QTest::newRow("header cut short") << begin(1, false) + QByteArray("\x01\x04", 2);
        QTest::newRow("short begin") << FastCgi::record(FastCgi::BeginRequest, 1, "\x00\x01");
        // A pair whose declared lengths do not fit in the three bytes the record holds.
        QTest::newRow("bad pair lengths") << begin(1, false)
                + FastCgi::record(FastCgi::Params, 1, "\x85\x00\x00")
                + FastCgi::record(FastCgi::Params, 1, {}) + FastCgi::record(FastCgi::Stdin, 1, {});
    }
    void brokenInput()
    {
        QFETCH(QByteArray, input);
        // Sent one byte per write, so every cut can fall at any point in the input.
        const Conversation talk = converse(input, 1);
        QCOMPARE(talk.handled, 0);
        const QList<Record> records = parseRecords(talk.answer);
        // Nothing, or a 400 for parameters that cannot be read.
        for (const Record &r : records)
            QVERIFY(r.type != FastCgi::Stdout || r.content.isEmpty()
                    || r.content.startsWith("Status: 400"));
    }

    // The web server drops the connection while the page is being made (the visitor gave up):
    // the loop ends, and the program is not killed by SIGPIPE.
    void peerGoneBeforeTheAnswer()
    {
        // Built by hand rather than with converse, because the handler must stay blocked until the
        // client has closed its end.
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        std::promise<void> entered;
        std::promise<void> dropped;
        std::shared_future<void> droppedFuture = dropped.get_future().share();
        std::thread server([&] {
            FastCgi::serveConnection(fds[1],
                                     [&](const QHash<QString, QString> &, const QByteArray &) {
                                         // Signals that the request reached the handler, waits
                                         // until the client end is closed, and then returns 2 MiB.
                                         // That is more than a closed socket can absorb, so
                                         // writing it fails, and only MSG_NOSIGNAL or an ignored
                                         // SIGPIPE keeps the test process alive.
                                         entered.set_value();
                                         droppedFuture.wait();
                                         return QByteArray(2 * 1024 * 1024, 'x');
                                     });
        });
        const QByteArray input = request(1, "/", true);
        QCOMPARE(::write(fds[0], input.constData(), size_t(input.size())), input.size());
        entered.get_future().wait();
        ::close(fds[0]);
        // Released only after the close, so the handler's answer is always written to a peer that
        // is gone.
        dropped.set_value();
        server.join();
        ::close(fds[1]);
    }
};

PICTAVIA_TEST(FastCgiTest)
#include "tst_fastcgi.moc"
