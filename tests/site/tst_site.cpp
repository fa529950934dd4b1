/*
 * Tests the upload receiver and the served site end to end. ReceiverTest drives SiteReceiver in
 * process: each test builds a Request, by default a valid 2x1 puzzle with two JPEG pieces, and
 * lets a data-driven Arrange callback spoil it. It then passes the request through send() over a
 * QBuffer into a fresh QTemporaryDir and checks the status, the body and the files left in the
 * data folder. SiteTest starts the web server through RunningSite, mostly as one instance shared
 * by its tests and made in initTestCase, and speaks raw HTTP to it; some tests start their own
 * servers with other options. Helpers in the anonymous namespace read the kernel's socket tables,
 * list, age, lock and write files, and pick headers out of raw responses.
 */
#include "FormEncoder.h"
#include "MakerName.h"
#include "PublishRun.h"
#include "RunningSite.h"
#include "SiteInstall.h"
#include "SiteReceiver.h"
#include "TestRegistry.h"
#include "UploadStore.h"
#include "UploadTarget.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace {

// Bytes that begin and end as a JPEG file does, with `middle` inside.
QByteArray jpeg(const QByteArray &middle)
{
    // The explicit length keeps the NUL byte and the bytes after it, which a plain C string would
    // cut off. The &, =, % and + bytes are ones that form encoding must escape, so every piece
    // goes through the encoder's and parser's escaping.
    return QByteArray("\xFF\xD8\xFF\xE0 jpeg bytes \x00\x01\x02 & = % + ", 27) + middle
        + "\xFF\xD9";
}
// Bytes that begin with the PNG signature and end with an IEND chunk, the PNG counterpart of
// jpeg(). The trailer is given with an explicit length because it starts with NUL bytes.
QByteArray png(const QByteArray &middle)
{
    return "\x89PNG\r\n\x1A\n" + middle + QByteArray("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
}

// The TCP sockets on local port `port`, as the kernel lists them (IPv4 and IPv6 ones, since a
// server may take IPv4 connections on an IPv6 socket): state (0A listening, 01 connected) and the
// bytes received but not yet read (for a listening socket, the connections not yet accepted).
struct TcpSocketState
{
    // The kernel's hex state code, taken from the fourth column of the table row.
    int state;
    // The receive queue: the part after the colon in the fifth column, or 0 when that column has
    // no colon.
    qint64 unread;
};
// Both tables are read and their matching rows concatenated. A table that cannot be opened, such
// as tcp6 on a host without IPv6, is skipped.
QList<TcpSocketState> tcpSocketsOnPort(quint16 port)
{
    QList<TcpSocketState> out;
    // The kernel writes the local address as hex address, colon, then the port as four upper-case
    // hex digits. Port 81 gives ":0051", which endsWith matches whatever the address part is.
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char *name : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile table(QString::fromLatin1(name));
        if (!table.open(QIODevice::ReadOnly))
            continue;
        // mid(1) skips the header row. simplified() drops the leading padding and folds runs of
        // spaces, so split(' ') yields one entry per column. The trailing empty line yields fewer
        // than five columns and is skipped.
        for (const QByteArray &line : table.readAll().split('\n').mid(1)) {
            const QList<QByteArray> columns = line.simplified().split(' ');
            if (columns.size() < 5 || !columns[1].endsWith(local))
                continue;
            const QList<QByteArray> queues = columns[4].split(':');
            // Both values are hex. A malformed field parses as 0, which reads as no state and
            // nothing unread.
            out.append({ columns[3].toInt(nullptr, 16), queues.value(1).toLongLong(nullptr, 16) });
        }
    }
    return out;
}
// Whether the server on `port` has accepted every connection and read all that was sent to it.
bool serverHasReadAll(quint16 port, int connections)
{
    // Only sockets whose local port is the server's port are listed, so each connected one is the
    // server's end of a single client connection.
    int connected = 0;
    for (const TcpSocketState &socket : tcpSocketsOnPort(port)) {
        // A socket with unread bytes means the server is not caught up. So does a listening socket
        // with connections still waiting to be accepted.
        if (socket.unread > 0)
            return false;
        // 0x01 is the connected state. Listening or closing sockets add nothing to the count.
        connected += socket.state == 0x01;
    }
    // The server's ends of the connections: the clients' ends are on ports of their own.
    return connected >= connections;
}
// True while any socket on the port, IPv4 or IPv6, is in the listening state; it turns false once
// the server closes its listening sockets.
bool isListening(quint16 port)
{
    const QList<TcpSocketState> sockets = tcpSocketsOnPort(port);
    return std::any_of(sockets.begin(), sockets.end(),
                       [](const TcpSocketState &socket) { return socket.state == 0x0A; });
}

// Every file below a folder, relative paths, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    // Hidden is included so dot files count. Folders themselves are not listed, so an empty folder
    // left behind does not change the result.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // Sorting makes lists taken before and after a request compare equal whatever order the
    // directory returns.
    out.sort();
    return out;
}

// A lock on a staging folder as a running receiver holds it, until the test lets it go.
int heldLock = -1;
void lockFolder(const QString &folder)
{
    // The folder itself is opened read-only so flock can lock it. LOCK_EX waits only if someone
    // else already holds the lock, and the lock lasts until the descriptor is closed.
    heldLock = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::flock(heldLock, LOCK_EX);
}

// Sets a file's or folder's modification time that many seconds back.
void age(const QString &path, qint64 seconds)
{
    // Whole seconds suffice: with 7200 the stamp lies two hours in the past.
    const timespec when { time(nullptr) - seconds, 0 };
    // utimensat takes the access time first, then the modification time; both are set to the same
    // instant.
    const timespec times[2] { when, when };
    utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, so a deep path in an empty data folder takes one call.
    // Writing a file also refreshes its folder's modification time, which is why the rows age
    // folders only after filling them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// The value of a header of a whole HTTP response; empty when it has none.
QByteArray headerValue(const QByteArray &response, const QByteArray &name)
{
    // Only the head, up to the blank line, is searched, so body text cannot match. Lines are split
    // on LF, and trimmed() later removes the CR left at each value's end.
    const QList<QByteArray> lines = response.left(response.indexOf("\r\n\r\n")).split('\n');
    for (const QByteArray &line : lines) {
        // The name is matched case-sensitively and must be followed by a colon and one space. The
        // first matching line wins.
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    return {};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file reads as a marker instead of as empty. A comparison with expected empty
    // content then fails, and the failure output shows the file was absent.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A request to the receiver as the web server would pass it.
struct Request
{
    // Tests change or drop single fields of the default form to build the case they need.
    FormMap form;
    std::optional<QByteArray> body; // when set, sent instead of the encoded form
    QHash<QString, QString> env { { QStringLiteral("REQUEST_METHOD"), QStringLiteral("POST") },
                                  { QStringLiteral("HTTP_HOST"), QStringLiteral("site.test:81") },
                                  { QStringLiteral("REMOTE_ADDR"),
                                    QStringLiteral("203.0.113.7") } };
    // The body size limit given to the receiver. The "body over the limit" row lowers it to 100
    // bytes.
    qint64 limit = SiteReceiver::DefaultMaxBodyBytes;
    // Passed to the receiver as its public address. When empty, addresses are built from
    // HTTP_HOST.
    QString publicUrl;

    // filesi is 2, matching the 2x1 size, with pieces in names1/files1 and names2/files2. Piece
    // names are six lower-case hex digits. Each image has its own middle, so stored files can be
    // told apart: ffffff.jpg must hold jpeg("2").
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
    // value_or takes the encoded form as an argument, so the form is encoded even when a raw body
    // replaces it.
    const QByteArray body = request.body.value_or(FormEncoder::encodeForm(request.form));
    // A CONTENT_LENGTH set by an Arrange step is left as it is, even an empty or wrong one.
    // Otherwise the true body size is filled in.
    if (!request.env.contains(QStringLiteral("CONTENT_LENGTH")))
        request.env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(body.size()));
    QBuffer input;
    input.setData(body);
    input.open(QIODevice::ReadOnly);
    // A new receiver is built for each request from the request's data folder, limit and public
    // address, so no receiver state carries between requests.
    const SiteReceiver::Response response
        = SiteReceiver(dataFolder, request.limit, request.publicUrl).handle(request.env, input);
    // The buffer's position after handling is how many body bytes the receiver consumed.
    // hostileRequestsStoreNothing expects 0 for a 413.
    if (bytesRead)
        *bytesRead = input.pos();
    return response;
}

using Arrange = std::function<void(Request &)>;

// Each helper returns a callback that edits a Request. Callbacks are stored in data-table rows and
// run on a fresh default Request inside the test.
Arrange setField(const QByteArray &name, const QByteArray &value)
{
    return [=](Request &r) { r.form.insert(name, value); };
}
Arrange dropField(const QByteArray &name)
{
    return [=](Request &r) { r.form.remove(name); };
}
// The edit works on the encoded default form. This allows bytes FormEncoder never produces, such
// as broken escapes, repeated names or a bare name without '='.
Arrange rawBody(const std::function<QByteArray(const QByteArray &)> &edit)
{
    return [=](Request &r) { r.body = edit(FormEncoder::encodeForm(r.form)); };
}

}

class ReceiverTest : public QObject
{
    Q_OBJECT

private slots:
    // Besides the files, checks the stored record: tags as sent, the maker as a hash, the remote
    // address, and a UTC time near now.
    void goodUploadIsPublishedWhole()
    {
        QTemporaryDir data;
        Request request;
        const SiteReceiver::Response response = send(request, data.path());
        QCOMPARE(response.status, 200);
        QVERIFY2(response.body.startsWith("http://site.test:81/p/"), response.body);
        QVERIFY(response.body.endsWith("/puzzle.htm"));
        const QString id = QString::fromLatin1(response.body.split('/').at(4));
        // Exactly these five files are expected: nothing may remain under staging or elsewhere
        // after a successful upload. The preview keeps the name given in the preview field.
        QCOMPARE(filesBelow(data.path()),
                 QStringList({ "meta/" + id + ".ini", "www/p/" + id + "/0a1b2c.jpg",
                               "www/p/" + id + "/ffffff.jpg", "www/p/" + id + "/preview.jpg",
                               "www/p/" + id + "/puzzle.htm" }));
        const QString folder = data.filePath(QStringLiteral("www/p/") + id + QLatin1Char('/'));
        QCOMPARE(readFile(folder + "puzzle.htm"), QByteArray("<html>page</html>"));
        QCOMPARE(readFile(folder + "ffffff.jpg"), jpeg("2"));
        QCOMPARE(readFile(folder + "preview.jpg"), jpeg("preview"));
        const QByteArray record = readFile(data.filePath("meta/" + id + ".ini"));
        QVERIFY(record.contains("tags=sea, boats\n"));
        // The user id may be a maker's key: the record keeps only its hash.
        QVERIFY(record.contains("\nmaker=" + MakerKey::hash("anna").toLatin1() + "\n"));
        QVERIFY(!record.contains("anna"));
        QVERIFY(record.contains("\naddress=203.0.113.7\n"));
        // Adding 6 skips the "\ntime=" marker itself. The value runs to the next newline and is
        // parsed as ISO 8601.
        const qsizetype time = record.indexOf("\ntime=") + 6;
        const QDateTime stored = QDateTime::fromString(
            QString::fromLatin1(record.mid(time, record.indexOf('\n', time) - time)), Qt::ISODate);
        // The stored time must lie within 60 seconds of the current UTC time, either way.
        QVERIFY2(qAbs(stored.secsTo(QDateTime::currentDateTimeUtc())) < 60, record);
        // cgiOutput is the form the web server receives, starting with a CGI Status header.
        QVERIFY(response.cgiOutput().startsWith("Status: 200 OK\r\n"));
    }

    // User id and tags are limited in characters, not bytes; a tab in the tags is a space.
    void textFieldsAreKept_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("kept"); // the record's line
        const QByteArray cjk = QString(256, QChar(0x6C34)).toUtf8(); // 256 characters, 768 bytes
        QTest::newRow("256 CJK characters in the tags")
            << QByteArray("tags") << cjk << "tags=" + cjk;
        QTest::newRow("256 CJK characters as user id")
            << QByteArray("userid") << cjk << "maker=" + MakerKey::hash(cjk).toLatin1();
        // Surrounding whitespace is stripped before hashing, so " key\t" is recorded as the hash
        // of "key".
        QTest::newRow("user id with spaces around") << QByteArray("userid") << QByteArray(" key\t")
                                                    << "maker=" + MakerKey::hash("key").toLatin1();
        // An empty user id is accepted and recorded as an empty maker line. A missing userid
        // field, by contrast, is refused in hostileRequestsStoreNothing.
        QTest::newRow("no user id") << QByteArray("userid") << QByteArray() << QByteArray("maker=");
        // U+1F600 is four UTF-8 bytes and a surrogate pair in UTF-16, so 256 of them make 1024
        // bytes and 512 QChar units. The row passes only if the limit counts code points.
        const QByteArray emoji = QString::fromUcs4(U"\U0001F600").toUtf8().repeated(256);
        QTest::newRow("256 characters beyond 16 bits")
            << QByteArray("tags") << emoji << "tags=" + emoji;
        QTest::newRow("256 plain characters")
            << QByteArray("tags") << QByteArray(256, 'a') << "tags=" + QByteArray(256, 'a');
        QTest::newRow("a tab in the tags")
            << QByteArray("tags") << QByteArray("sea,\tboats") << QByteArray("tags=sea, boats");
    }
    // The default form already has every field, so insert replaces the chosen field's value. The
    // record line must then appear whole between two newlines.
    void textFieldsAreKept()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, kept);
        QTemporaryDir data;
        Request request;
        request.form.insert(field, sent);
        const SiteReceiver::Response response = send(request, data.path());
        QCOMPARE(response.status, 200);
        const QString id = QString::fromLatin1(response.body.split('/').at(4));
        const QByteArray record = readFile(data.filePath("meta/" + id + ".ini"));
        // The newlines on both sides mean a longer value with the expected text as its prefix does
        // not pass.
        QVERIFY2(record.contains("\n" + kept + "\n"), record.constData());
    }

    // Each row spoils the default upload in one way and gives the expected status. The codes used
    // are 400 for a malformed request, 413 over the size limit, 411 without a length and 405 for a
    // method other than POST.
    void hostileRequestsStoreNothing_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<int>("status");
        QTest::newRow("traversal in a piece name") << setField("names1", "../../x") << 400;
        // %2E%2E%2F decodes to "../", so names must be checked after percent-decoding. replace
        // works on a copy because the argument is const.
        QTest::newRow("encoded traversal") << rawBody([](const QByteArray &b) {
            return QByteArray(b).replace("names1=0a1b2c", "names1=%2E%2E%2Fxx");
        }) << 400;
        QTest::newRow("absolute piece name") << setField("names1", "/etc/x") << 400;
        // Piece names must be exactly six lower-case hex digits, like "0a1b2c". Upper case, five
        // digits and seven digits are each refused.
        QTest::newRow("upper-case piece name") << setField("names1", "0A1B2C") << 400;
        QTest::newRow("five digits") << setField("names1", "0a1b2") << 400;
        QTest::newRow("seven digits") << setField("names1", "0a1b2c3") << 400;
        // Both pieces would then carry the name 0a1b2c, which is refused.
        QTest::newRow("same piece twice") << setField("names2", "0a1b2c") << 400;
        QTest::newRow("traversal in the preview") << setField("preview", "../preview.jpg") << 400;
        QTest::newRow("preview as a page") << setField("preview", "preview.htm") << 400;
        // ffffff.jpg is already the second piece's file name, so the preview may not take it.
        QTest::newRow("preview named like a piece") << setField("preview", "ffffff.jpg") << 400;
        QTest::newRow("image type with a path") << setField("imgtype", "jpg/../../x") << 400;
        QTest::newRow("image type htm") << setField("imgtype", "htm") << 400;
        QTest::newRow("piece that is a page") << setField("files2", "<script>x</script>") << 400;
        QTest::newRow("empty piece") << setField("files1", "") << 400;
        // chopped(1) removes the last byte, so the image no longer ends as a JPEG does. The
        // content check must therefore look at how a file ends, not only how it starts.
        QTest::newRow("piece cut short") << setField("files1", jpeg("1").chopped(1)) << 400;
        QTest::newRow("preview cut short") << setField("prefile", jpeg("p").chopped(2)) << 400;
        // With imgtype png both pieces must be PNG. The second loses its last four bytes, so its
        // end no longer matches.
        QTest::newRow("png without its end") << Arrange([](Request &r) {
            r.form.insert("imgtype", "png");
            r.form.insert("files1", png("1"));
            r.form.insert("files2", png("2").chopped(4));
        }) << 400;
        // The whole body is in the buffer, but CONTENT_LENGTH announces three bytes fewer. Reading
        // the announced length then leaves the last piece cut short.
        QTest::newRow("Content-Length a few bytes short") << Arrange([](Request &r) {
            const qsizetype size = FormEncoder::encodeForm(r.form).size();
            r.env.insert(QStringLiteral("CONTENT_LENGTH"), QString::number(size - 3));
        }) << 400;
        QTest::newRow("no page") << dropField("html") << 400;
        QTest::newRow("empty page") << setField("html", "") << 400;
        QTest::newRow("no second piece") << dropField("files2") << 400;
        QTest::newRow("no user id") << dropField("userid") << 400;
        // filesi must equal width times height from size; 3 does not match 2x1.
        QTest::newRow("count not the grid") << setField("filesi", "3") << 400;
        // A side of 21 is refused here, and a side of 0 in the next row.
        QTest::newRow("grid too wide") << setField("size", "21x1") << 400;
        QTest::newRow("grid of zero") << setField("size", "0x2") << 400;
        QTest::newRow("flag not 0 or 1") << setField("adult", "yes") << 400;
        QTest::newRow("bad picture id") << setField("pictid", "../x") << 400;
        QTest::newRow("control bytes in tags") << setField("tags", "a\nb") << 400;
        // One character over the 256 accepted in textFieldsAreKept, counted in characters as
        // there.
        QTest::newRow("257 characters in tags")
            << setField("tags", QString(257, QChar(0x6C34)).toUtf8()) << 400;
        QTest::newRow("257 characters as user id")
            << setField("userid", QByteArray(257, 'a')) << 400;
        QTest::newRow("broken UTF-8 in tags") << setField("tags", "sea \xC3") << 400;
        QTest::newRow("encoded surrogate in user id") << setField("userid", "\xED\xA0\x80") << 400;
        // The literal is split so that b is not read into the \x85 escape, which would otherwise
        // take every following hex digit.
        QTest::newRow("C1 control in tags") << setField("tags",
                                                        "a\xC2\x85"
                                                        "b")
                                            << 400;
        // Names outside the set a puzzle sends are refused.
        QTest::newRow("unexpected field") << setField("extra", "1") << 400;
        // A second tags pair is appended. Repeated names are refused, even though form encoding
        // itself allows them.
        QTest::newRow("duplicated field")
            << rawBody([](const QByteArray &b) { return b + "&tags=again"; }) << 400;
        QTest::newRow("truncated escape")
            << rawBody([](const QByteArray &b) { return b + "&x=%4"; }) << 400;
        QTest::newRow("escape without hex")
            << rawBody([](const QByteArray &b) { return b + "&x=%zz"; }) << 400;
        QTest::newRow("pair without equals")
            << rawBody([](const QByteArray &b) { return b + "&lonely"; }) << 400;
        // A trailing & leaves an empty pair, which is refused like a pair without '='.
        QTest::newRow("trailing ampersand")
            << rawBody([](const QByteArray &b) { return b + "&"; }) << 400;
        QTest::newRow("empty body")
            << rawBody([](const QByteArray &) { return QByteArray(); }) << 400;
        // 100 bytes is below the default body's size, so the announced length alone triggers the
        // refusal. bytesRead must then be 0.
        QTest::newRow("body over the limit") << Arrange([](Request &r) { r.limit = 100; }) << 413;
        QTest::newRow("body shorter than announced") << Arrange([](Request &r) {
            // 99999 bytes are announced while the buffer holds fewer, so the read comes up short.
            r.env.insert(QStringLiteral("CONTENT_LENGTH"), QStringLiteral("99999"));
        }) << 400;
        // A CONTENT_LENGTH that is present but empty counts as no length and gets 411.
        QTest::newRow("no length") << Arrange([](Request &r) {
            r.env.insert(QStringLiteral("CONTENT_LENGTH"), QString());
        }) << 411;
        QTest::newRow("GET") << Arrange([](Request &r) {
            r.env.insert(QStringLiteral("REQUEST_METHOD"), QStringLiteral("GET"));
        }) << 405;
        // A Host with '/' or '?' cannot be used to build the address; the same rule is covered
        // directly by hosts().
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
        // A real photo sits in an earlier puzzle's folder, and every refused request must leave it
        // where it was.
        QFile::copy(QStringLiteral(PICTAVIA_PHOTO),
                    data.filePath(QStringLiteral("www/p/0000000000000001/preview.jpg")));
        // Only the file names are compared, so a refusal must neither add nor remove a file
        // anywhere under the data folder.
        const QStringList before = filesBelow(data.path());

        Request request;
        arrange(request);
        qint64 bytesRead = -1;
        const SiteReceiver::Response response = send(request, data.path(), &bytesRead);

        QCOMPARE(response.status, status);
        // Every refusal, whatever its status, has a body starting with "Error: ".
        QVERIFY2(response.body.startsWith("Error: "), response.body);
        QCOMPARE(filesBelow(data.path()), before);
        // The 413 check relies on CONTENT_LENGTH alone, with nothing read from the body.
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
        // 2 * 400 + 12 is 812 fields. A 20x20 grid sends 400 names and 400 files fields plus
        // eleven fixed ones, 811 in all, so this is one field over.
        for (int i = 0; i < 2 * 400 + 12; ++i)
            empties += "0=&";
        // chopped(1) drops the last '&'. The reason is "too many fields", not "unexpected field
        // 0", so the count is checked over the whole body before any name is looked at.
        QTest::newRow("empty fields past the count") << empties.chopped(1) << "too many fields";
        // The eleven fixed names with empty values, then names1..names400 and files1..files400:
        // 811 fields, the most a puzzle may send.
        QByteArray allNames = "userid=&tags=&html=&pictid=&size=&imgtype=&preview=&prefile=&addcat="
                              "&adult=&filesi=";
        for (int i = 1; i <= 400; ++i)
            allNames += "&names" + QByteArray::number(i) + "=&files" + QByteArray::number(i) + "=";
        // The count passes and every name is known, so the refusal comes only from the content
        // checks, the first being the empty page.
        QTest::newRow("every name a puzzle may send") << allNames << "empty page";
        // One more userid pair makes 812 fields; the count is refused before the duplicate name.
        QTest::newRow("one field more") << allNames + "&userid="
                                        << "too many fields";
        // With only three fields the count passes, and the first unknown name in body order is
        // reported.
        QTest::newRow("unknown name first") << QByteArray("0=&1=&2=") << "unexpected field 0";
        // Piece indexes run from 1 to 400 without leading zeros; 401, 01, 0 and a missing index
        // are each unknown names.
        QTest::newRow("piece past the grid")
            << QByteArray("names401=x") << "unexpected field names401";
        QTest::newRow("padded index") << QByteArray("files01=x") << "unexpected field files01";
        QTest::newRow("index zero") << QByteArray("names0=x") << "unexpected field names0";
        QTest::newRow("no index") << QByteArray("files=x") << "unexpected field files";
    }
    // The whole error line, including its closing newline, must match.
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

    // What receivers killed part way left: cleared by the next upload at once when its receiver
    // is gone (else once old enough), the record of a puzzle already published moved into place.
    void leftoversAreCleared_data()
    {
        using Arrange = std::function<void(const QString &data)>;
        // This Arrange shadows the file-level one. It takes the data folder path ending in '/' and
        // prepares the folder before any request is sent.
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QStringList>("after");
        const QString stale = QStringLiteral("staging/00000000000000a1/");
        QTest::newRow("killed while writing") << Arrange([=](const QString &data) {
            writeFile(data + stale + "puzzle/0a1b2c.jpg", "part");
            // Folders are aged only after their files are written, since writing refreshes a
            // folder's time. 7200 seconds puts them two hours back.
            age(data + stale + "puzzle", 7200);
            age(data + stale, 7200);
        }) << QStringList();
        // The older layout keeps the page directly in the staging folder, with no puzzle
        // subfolder; it is removed all the same.
        QTest::newRow("killed while writing, earlier layout") << Arrange([=](const QString &data) {
            writeFile(data + stale + "puzzle.htm", "part");
            age(data + stale, 7200);
        }) << QStringList();
        QTest::newRow("killed before publishing") << Arrange([=](const QString &data) {
            writeFile(data + stale + "puzzle/puzzle.htm", "page");
            writeFile(data + stale + "record.ini", "[puzzle]\n");
            age(data + stale + "puzzle", 7200);
            age(data + stale, 7200);
        }) << QStringList();
        QTest::newRow("killed between puzzle and record") << Arrange([=](const QString &data) {
            writeFile(data + "www/p/00000000000000a1/puzzle.htm", "page");
            writeFile(data + stale + "record.ini", "[puzzle]\nuserid=x\n");
            age(data + stale, 7200);
        }) << QStringList { "meta/00000000000000a1.ini", "www/p/00000000000000a1/puzzle.htm" };
        // A receiver that is gone lets go of its folder's lock: finished at once, however young.
        QTest::newRow("killed between puzzle and record just now")
            << Arrange([=](const QString &data) {
                   // Same as the row above, but with a claimed marker and no aging: an unlocked
                   // claimed folder is finished at once, however young.
                   writeFile(data + "www/p/00000000000000a1/puzzle.htm", "page");
                   writeFile(data + stale + "record.ini", "[puzzle]\nuserid=x\n");
                   // The empty claimed marker, with no lock held on the folder.
                   writeFile(data + stale + "claimed", "");
               })
            << QStringList { "meta/00000000000000a1.ini", "www/p/00000000000000a1/puzzle.htm" };
        QTest::newRow("killed while writing just now") << Arrange([=](const QString &data) {
            writeFile(data + stale + "puzzle/0a1b2c.jpg", "part");
            writeFile(data + stale + "claimed", "");
        }) << QStringList();
        // While the lock is held, the claimed folder and its files must stay as they are.
        QTest::newRow("an upload still being written") << Arrange([=](const QString &data) {
            writeFile(data + stale + "puzzle/0a1b2c.jpg", "part");
            writeFile(data + stale + "claimed", "");
            lockFolder(data + stale);
        }) << QStringList { stale + "claimed", stale + "puzzle/0a1b2c.jpg" };
        // Aged two hours and still locked: the lock outweighs age, and nothing is removed.
        QTest::newRow("an upload still being written, old") << Arrange([=](const QString &data) {
            writeFile(data + stale + "puzzle/0a1b2c.jpg", "part");
            writeFile(data + stale + "claimed", "");
            age(data + stale, 7200);
            lockFolder(data + stale);
        }) << QStringList { stale + "claimed", stale + "puzzle/0a1b2c.jpg" };
        // Made, but not yet claimed by its receiver.
        QTest::newRow("a staging folder not claimed yet") << Arrange([=](const QString &data) {
            writeFile(data + stale + "puzzle/0a1b2c.jpg", "part");
        }) << QStringList { stale + "puzzle/0a1b2c.jpg" };
    }
    void leftoversAreCleared()
    {
        QFETCH(std::function<void(const QString &)>, arrange);
        QFETCH(QStringList, after);
        QTemporaryDir data;
        // The trailing slash lets rows append paths relative to the data folder.
        arrange(data.path() + QLatin1Char('/'));
        Request request;
        const SiteReceiver::Response response = send(request, data.path());
        // The lock is released before any check, because a failing QCOMPARE returns at once and
        // would leave heldLock set for the next row.
        if (heldLock >= 0)
            ::close(std::exchange(heldLock, -1));
        QCOMPARE(response.status, 200);
        const QString id = QString::fromLatin1(response.body.split('/').at(4));
        QStringList left = filesBelow(data.path());
        // Files of the upload just made contain its id. Removing them leaves only what became of
        // the leftovers.
        left.removeIf([&](const QString &file) { return file.contains(id); });
        QCOMPARE(left, after);
        // When the record was moved, its content must be the staged bytes unchanged.
        if (after.contains(QStringLiteral("meta/00000000000000a1.ini")))
            QCOMPARE(readFile(data.filePath(QStringLiteral("meta/00000000000000a1.ini"))),
                     QByteArray("[puzzle]\nuserid=x\n"));
    }

    // Every file and folder of a puzzle is on the disk before the rename that publishes it.
    void syncedBeforePublishing()
    {
        // Records each sync and move in call order, then calls the real operation, so the store's
        // sequence is observed without changing its results.
        struct WatchedStore : UploadStore
        {
            using UploadStore::UploadStore;
            QStringList steps;
            bool sync(const QString &path) override
            {
                steps << QStringLiteral("sync ") + path;
                return UploadStore::sync(path);
            }
            bool move(const QString &from, const QString &to) override
            {
                steps << QStringLiteral("move ") + from;
                return UploadStore::move(from, to);
            }
        };
        QTemporaryDir data;
        Request request;
        // The form is parsed with UploadCheck's own parser rules and checked; check() must succeed
        // before store() is called.
        FormParser::Result form
            = FormParser::parse(FormEncoder::encodeForm(request.form), UploadCheck::parserRules());
        const UploadCheck checked = UploadCheck::check(form.fields);
        QVERIFY(checked.ok());
        WatchedStore store(data.path());
        QString error;
        // store() returns the new id, or an empty string with error set on failure.
        const QString id = store.store(checked.upload, {}, &error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));

        // Steps are matched as exact strings, so the staged path is built from the cleaned data
        // path plus staging/<id>.
        const QString staged = QDir::cleanPath(data.path()) + QStringLiteral("/staging/") + id;
        // Moving staging/<id>/puzzle is the rename that publishes; every sync below is compared
        // with its position in the list.
        const qsizetype published = store.steps.indexOf("move " + staged + "/puzzle");
        QVERIFY2(published >= 0, qPrintable(store.steps.join('\n')));
        for (const char *name : { "puzzle.htm", "preview.jpg", "0a1b2c.jpg", "ffffff.jpg" }) {
            const qsizetype synced = store.steps.indexOf("sync " + staged + "/puzzle/" + name);
            QVERIFY2(synced >= 0 && synced < published, name);
        }
        const qsizetype folder = store.steps.indexOf("sync " + staged + "/puzzle");
        QVERIFY(folder >= 0 && folder < published);
        // The record's sync must also come before the publishing rename.
        QVERIFY(store.steps.indexOf("sync " + staged + "/record.ini") < published);
        // After the rename the folder holding published puzzles is synced, so the new entry in it
        // reaches the disk too.
        QVERIFY(store.steps.indexOf("sync " + store.documentRoot() + "/p") > published);
    }

    void unwritableSiteStoresNothing()
    {
        QTemporaryDir data;
        // A file where the published puzzles' folder belongs.
        QFile::copy(QStringLiteral(PICTAVIA_PHOTO), data.filePath(QStringLiteral("www")));
        Request request;
        const SiteReceiver::Response response = send(request, data.path());
        // The failure is a 500 without an address, and staging must end empty, so a failed store
        // removes what it staged.
        QCOMPARE(response.status, 500);
        QVERIFY(!response.body.startsWith("http://"));
        QVERIFY(filesBelow(data.filePath(QStringLiteral("staging"))).isEmpty());
    }

    void publishedAddress_data()
    {
        QTest::addColumn<QString>("publicUrl");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("the request's host")
            << QString() << "site.test:81" << QByteArray("http://site.test:81/p/");
        QTest::newRow("public https")
            << "https://puzzles.example.net"
            << "127.0.0.1:9200" << QByteArray("https://puzzles.example.net/p/");
        QTest::newRow("public with a path")
            << "https://example.net/puzzles/"
            << "127.0.0.1:9200" << QByteArray("https://example.net/puzzles/p/");
        // Without a trailing slash one is added before p/: ".../a/b" gives ".../a/b/p/", and the
        // port stays.
        QTest::newRow("public with a port") << "http://example.net:8443/a/b"
                                            << "x" << QByteArray("http://example.net:8443/a/b/p/");
        // The Host "a b" is unusable, yet the upload succeeds, since the public address does not
        // depend on the Host.
        QTest::newRow("public and no usable host") << "https://example.net"
                                                   << "a b" << QByteArray("https://example.net/p/");
    }
    void publishedAddress()
    {
        QFETCH(QString, publicUrl);
        QFETCH(QString, host);
        QFETCH(QByteArray, start);
        QTemporaryDir data;
        Request request;
        request.publicUrl = publicUrl;
        request.env.insert(QStringLiteral("HTTP_HOST"), host);
        const SiteReceiver::Response response = send(request, data.path());
        QCOMPARE(response.status, 200);
        QVERIFY2(response.body.startsWith(start), response.body);
        QVERIFY(response.body.endsWith("/puzzle.htm"));
    }

    // Public addresses the receiver will not use: a scheme other than http or https, a query, a
    // user part or a space.
    void unusablePublicUrlStoresNothing_data()
    {
        QTest::addColumn<QString>("publicUrl");
        QTest::newRow("other scheme") << QStringLiteral("ftp://example.net");
        QTest::newRow("query") << QStringLiteral("https://example.net/?x=1");
        QTest::newRow("user") << QStringLiteral("https://u@example.net");
        QTest::newRow("space") << QStringLiteral("https://example.net/a b");
    }
    void unusablePublicUrlStoresNothing()
    {
        QFETCH(QString, publicUrl);
        QTemporaryDir data;
        Request request;
        request.publicUrl = publicUrl;
        const SiteReceiver::Response response = send(request, data.path());
        // An unusable configured address gives 500 rather than the 400 of a bad Host, and not a
        // single file may be written.
        QCOMPARE(response.status, 500);
        QVERIFY(filesBelow(data.path()).isEmpty());
    }

    // isUsableHost accepts a name, an address with a port, or a bracketed IPv6 address with a
    // port. Empty, a path, a user part, a space and a six-digit port are refused.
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
        QVERIFY(
            QFile::copy(QStringLiteral(KV_ADMIN), programs.filePath(QStringLiteral("kv-admin"))));
        // The old copy contains "secret", which onlyTheUploadPathRunsTheReceiver must never find
        // in an answer.
        QFile old(programs.filePath(QStringLiteral("kv-upload.old")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("password=secret\n");
        old.close();
        // The shared site runs the copied receiver and stays up until cleanupTestCase. When it is
        // not ready, its output becomes the failure message.
        site = std::make_unique<RunningSite>(1, QStringList(),
                                             programs.filePath(QStringLiteral("kv-upload")));
        QVERIFY2(site->ready, qPrintable(site->output()));
    }
    // Resetting here stops the shared site before the programs folder it runs from is removed.
    void cleanupTestCase() { site.reset(); }

    void publishedPuzzleEqualsTheCreatedOne()
    {
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("out/"));
        QDir().mkpath(folder);
        TPuzzleCreator puzzle;
        // A puzzle of 4 by 3 pieces, written into folder.
        QVERIFY(createPuzzle(puzzle, folder, 4, 3));

        // The program finds the test server through "local.txt" beside it.
        const QString programFolder = work.filePath(QStringLiteral("program"));
        QDir().mkpath(programFolder);
        QFile local(programFolder + QStringLiteral("/local.txt"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        // The site's root followed by a newline, which UploadTarget::uploadUrl reads from
        // programFolder.
        local.write(site->root().toUtf8() + "\n");
        local.close();

        QString error;
        // publishPuzzle returns the published address, or an empty one with error set.
        const QByteArray address
            = publishPuzzle(puzzle, UploadTarget::uploadUrl(programFolder), &error);
        QVERIFY2(!address.isEmpty(), qPrintable(error));
        QVERIFY2(address.startsWith(site->root().toUtf8() + "/p/"), address);

        // The root has no path, so, as in ReceiverTest, index 4 of the split address is the id.
        const QString id = QString::fromLatin1(address.split('/').at(4));
        const QString stored = site->publishedFolder() + QLatin1Char('/') + id;
        QStringList created = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(QDir(stored).entryList(QDir::Files, QDir::Name), created);
        // 4 * 3 pieces plus the page and the preview give 14 files.
        QCOMPARE(created.size(), 4 * 3 + 2);
        for (const QString &name : created) {
            QVERIFY2(readFile(stored + QLatin1Char('/') + name) == readFile(folder + name),
                     qPrintable(name));
        }

        // Only the path from "/p/" on is requested, over HTTP/1.0 on the site's port.
        const QByteArray page = fetch(site->port,
                                      "GET " + address.mid(address.indexOf("/p/"))
                                          + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(page.startsWith("HTTP/1.0 200"), page.left(200));
        QVERIFY(page.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
        QVERIFY(page.contains("\r\nContent-Type: text/html"));
        // endsWith makes the page's HTML the final bytes of the response, after the headers.
        QVERIFY(page.endsWith(puzzle.HtmlCode));

        // A published page runs its own script, eval and images from the site, and nothing else.
        const QByteArray policy = headerValue(page, "Content-Security-Policy");
        // headerValue returns empty when the header is missing, so each of these checks then fails
        // and shows which directive is lacking.
        for (const char *directive :
             { "default-src 'none'", "script-src 'unsafe-inline' 'unsafe-eval'", "img-src 'self'",
               "connect-src 'none'", "form-action 'none'", "frame-ancestors 'none'",
               "base-uri 'none'" })
            QVERIFY2(policy.contains(directive), policy + " lacks " + directive);
    }

    // The static registration page is served and contains its "User ID" label.
    void registerPageIsServed()
    {
        const QByteArray page
            = fetch(site->port, "GET /register.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY2(page.startsWith("HTTP/1.0 200"), page.left(200));
        QVERIFY(page.contains("User ID"));
    }

    void oversizedUploadIsRefused()
    {
        // Only the published tree is compared, before and after the refused upload.
        const QStringList before = filesBelow(site->data.path() + QStringLiteral("/www"));
        UploadClient client;
        // 2 MiB of page text in one field, over the site's 1 MB limit named in
        // refusalsBeforeTheReceiver.
        client.post(QUrl(site->root() + QLatin1String(UploadTarget::UploadPath)),
                    "html=" + QByteArray(2 * 1024 * 1024, 'x'));
        client.waitForFinished();
        // Failing, or answering without a published address, both pass; only a published address
        // counts as accepted.
        QVERIFY(!(client.succeeded() && UploadAnswer::isPublishedAddress(client.body())));
        QCOMPARE(filesBelow(site->data.path() + QStringLiteral("/www")), before);
    }

    // What lighttpd refuses before the receiver runs is answered as the receiver answers: one
    // line beginning "Error:", which the program shows, instead of lighttpd's HTML page.
    void refusalsBeforeTheReceiver_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("says");
        // 5000000 bytes announced, over the 1 MB limit, with no body sent at all.
        QTest::newRow("over the limit")
            << QByteArray("POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                          "Content-Length: 5000000\r\n\r\n")
            << 413 << QByteArray("larger than the site's limit of 1 MB");
        // An HTTP/1.1 POST without Content-Length.
        QTest::newRow("no length")
            << QByteArray("POST /cgi-bin/kv-upload.pl HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Connection: close\r\n\r\n")
            << 411 << QByteArray("without its length");
        QTest::newRow("negative length")
            << QByteArray("POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                          "Content-Length: -5\r\n\r\n")
            << 400 << QByteArray("could not read the request");
    }
    void refusalsBeforeTheReceiver()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, says);
        const QByteArray answer = fetch(site->port, request);
        // "HTTP/1.0 " is nine characters, so characters 9 to 11 are the status code.
        QCOMPARE(answer.mid(9, 3).toInt(), status);
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        // Exactly one line: it starts with "Error: ", ends with a newline and holds no other
        // newline.
        QVERIFY2(body.startsWith("Error: ") && body.endsWith('\n') && body.count('\n') == 1,
                 body.left(300));
        QVERIFY2(body.contains(says), body.constData());
    }

    // A receiver that crashes: lighttpd's 500 is a line the program shows too.
    void crashedReceiverIsOneLine()
    {
        QTemporaryDir crashing;
        const QString receiver = crashing.filePath(QStringLiteral("kv-upload"));
        // The script exits 0 when called with --sweep and otherwise kills itself with SIGSEGV, so
        // every upload it handles ends in a crash.
        writeFile(receiver, "#!/bin/sh\n[ \"$1\" = --sweep ] && exit 0\nkill -SEGV $$\n");
        // Readable and executable by the owner only, as the server needs to run it.
        QVERIFY(QFile::setPermissions(receiver, QFile::ReadOwner | QFile::ExeOwner));
        // The other two programs are linked from beside the built receiver, found by replacing the
        // receiver's name in its path.
        for (const char *program : { "kv-catalog", "kv-admin" })
            QVERIFY(QFile::link(QStringLiteral(KV_UPLOAD).replace(QStringLiteral("kv-upload"),
                                                                  QLatin1String(program)),
                                crashing.filePath(QLatin1String(program))));
        RunningSite crashy(1, {}, receiver);
        QVERIFY2(crashy.ready, qPrintable(crashy.output()));
        const QByteArray answer = fetch(crashy.port,
                                        "POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: "
                                        "127.0.0.1\r\nContent-Length: 3\r\n\r\na=b");
        QCOMPARE(answer.mid(9, 3).toInt(), 500);
        // The body after the head is exactly the one error line.
        QVERIFY2(answer.endsWith("\r\n\r\nError: the site failed to handle the upload, try again "
                                 "later\n"),
                 answer.left(400));
    }

    // Uploads above the cap are refused at once with a reason, store nothing, and a slot that
    // comes free serves the next one.
    void busySiteRefusesPromptly()
    {
        // A site with a single upload slot.
        RunningSite capped(1, { QStringLiteral("--max-uploads"), QStringLiteral("1") });
        QVERIFY2(capped.ready, qPrintable(capped.output()));
        // An upload in flight holds the one slot.
        QVERIFY(QDir().mkpath(capped.runFolder() + QStringLiteral("/uploads")));
        // Locking slot-0 in the run folder's uploads folder takes the only slot. LOCK_NB makes the
        // check below fail instead of waiting if the lock is already taken.
        const int held = ::open(
            QFile::encodeName(capped.runFolder() + QStringLiteral("/uploads/slot-0")).constData(),
            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        const QByteArray body = FormEncoder::encodeForm(Request().form);
        // Header names are case-insensitive in HTTP, so "Content-length" serves as well.
        const QByteArray request = "POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: "
                                   "127.0.0.1\r\nContent-length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        const QByteArray refused = fetch(capped.port, request);
        QVERIFY2(refused.startsWith("HTTP/1.0 503"), refused.left(300));
        QVERIFY2(refused.endsWith("\r\n\r\nError: the site is busy, try again in a minute\n"),
                 refused.left(300));
        // The refused upload publishes nothing.
        QVERIFY(filesBelow(capped.publishedFolder()).isEmpty());

        ::close(held);
        // Once the descriptor is closed, its lock is gone, the slot is free, and the same request
        // is accepted.
        const QByteArray accepted = fetch(capped.port, request);
        QVERIFY2(accepted.contains("\r\n\r\nhttp://127.0.0.1/p/"), accepted.left(300));
    }

    // Paths close to the receiver's: extra segments, a suffix, the name without .pl, an encoded
    // slash, dot segments and the folder itself. Each must give 404.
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
        // A POST gets a three-byte body; a GET gets only the blank line that ends the head.
        const QByteArray body
            = request.startsWith("POST") ? "Content-length: 3\r\n\r\na=b" : "\r\n";
        const QByteArray answer
            = fetch(site->port, request + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + body);
        QVERIFY2(answer.startsWith("HTTP/1.0 404"), answer.left(200));
        // Neither the old copy's text nor an executable's header may appear, so no neighbouring
        // file is served as static content.
        QVERIFY(!answer.contains("secret"));
        // The literal is split so E and F are not read as more hex digits of the \x7F escape.
        QVERIFY(!answer.contains("\x7F"
                                 "ELF"));
    }

    // More slow clients than lighttpd serves by default, each sending a byte every two seconds
    // from an address of their own, leave room for an upload; a client that stops sending is
    // dropped.
    void slowClientsNeitherBlockNorStay()
    {
        // The number of slow clients open at the same time.
        constexpr int SlowClients = 1400;
        rlimit files {};
        getrlimit(RLIMIT_NOFILE, &files);
        // Each client holds a descriptor in this process, so the test is skipped where the hard
        // limit is under 8192.
        if (files.rlim_max < 8192)
            QSKIP("too few file descriptors allowed here for the slow clients");
        // The soft limit is raised to at least 4096, room for 1400 clients plus the test's other
        // descriptors.
        files.rlim_cur = std::max<rlim_t>(files.rlim_cur, 4096);
        setrlimit(RLIMIT_NOFILE, &files);

        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < SlowClients; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(QStringLiteral("127.0.0.2")));
            socket->connectToHost(QHostAddress::LocalHost, site->port);
            slow.push_back(std::move(socket));
        }
        for (auto &socket : slow) {
            // Each sends one byte as soon as it is connected; the trickle keeps them sending
            // afterwards.
            QVERIFY(socket->waitForConnected(10000));
            socket->write("P");
        }
        QTcpSocket silent;
        silent.bind(QHostAddress(QStringLiteral("127.0.0.3")));
        silent.connectToHost(QHostAddress::LocalHost, site->port);
        QVERIFY(silent.waitForConnected(10000));
        // A request line, with no end of head and nothing after it.
        silent.write("GET / HTTP/1.0\r\n");
        silent.waitForBytesWritten(1000);
        // Silence is timed from the moment the partial request has been written.
        QElapsedTimer quiet;
        quiet.start();
        QTimer trickle;
        // Every two seconds each slow client sends one more byte. The timer fires only while the
        // event loop runs, as it does inside QTRY_VERIFY_WITH_TIMEOUT.
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            for (auto &socket : slow)
                socket->write("O");
        });
        trickle.start(2000);

        QTemporaryDir work;
        TPuzzleCreator puzzle;
        QVERIFY(createPuzzle(puzzle, work.path() + QLatin1Char('/'), 2, 2));
        UploadClient client;
        // The upload has 15 seconds while all the slow clients are connected.
        client.setTimeout(15000);
        client.post(QUrl(site->root() + QLatin1String(UploadTarget::UploadPath)),
                    FormEncoder::encodeForm(
                        PuzzleForm::build(puzzle, { "slow", "sea", false, false }).form));
        client.waitForFinished();
        QVERIFY2(client.succeeded() && UploadAnswer::isPublishedAddress(client.body()),
                 qPrintable(client.errorText()));

        // The silent client is dropped once it has said nothing for a while.
        QTRY_VERIFY_WITH_TIMEOUT(
            silent.state() == QAbstractSocket::UnconnectedState || quiet.elapsed() > 40000, 45000);
        // The wait above also ends at 40 seconds, so this check reports a silent client left
        // connected, not the wait's own timeout.
        QVERIFY2(quiet.elapsed() < 40000, "a silent client stays connected");
        // The slow sockets close when the vector is destroyed at the end of the test.
        trickle.stop();
    }

    // Stopping the site (SIGTERM, as a service manager does) while uploads are half sent: each
    // is answered with an address whose puzzle is whole, and nothing else is left.
    void stoppingLetsUploadsFinish()
    {
        // A site of its own, so stopping it leaves the shared one running.
        RunningSite stopped;
        QVERIFY2(stopped.ready, qPrintable(stopped.output()));
        Request upload;
        const QByteArray body = FormEncoder::encodeForm(upload.form);
        // The head announces the whole body, though only half is sent at first.
        const QByteArray head = "POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                "Content-length: "
            + QByteArray::number(body.size()) + "\r\n\r\n";
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 6; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, stopped.port);
            QVERIFY(socket->waitForConnected(5000));
            // The first half of the body, sent with the head.
            socket->write(head + body.first(body.size() / 2));
            QVERIFY(socket->waitForBytesWritten(5000));
            clients.push_back(std::move(socket));
        }
        // The site has taken in every half, then has begun to stop (it listens no more).
        QTRY_VERIFY_WITH_TIMEOUT(serverHasReadAll(stopped.port, int(clients.size())), 20000);
        // serverHasReadAll above waited for six server-side connections with nothing unread.
        // QProcess::terminate sends the SIGTERM named in the comment on this test.
        stopped.server.terminate();
        // Only once the site has stopped listening is the rest sent, so the second halves arrive
        // while the site is stopping.
        QTRY_VERIFY_WITH_TIMEOUT(!isListening(stopped.port), 20000);
        for (auto &socket : clients)
            socket->write(body.sliced(body.size() / 2));

        int answered = 0;
        for (auto &socket : clients) {
            QByteArray response;
            // Reads until the server closes or 20 seconds pass without data; the readAll after the
            // loop takes what came with the close.
            while (socket->state() == QAbstractSocket::ConnectedState
                   && socket->waitForReadyRead(20000))
                response += socket->readAll();
            response += socket->readAll();
            QVERIFY2(response.startsWith("HTTP/1.0 200"), response.left(300));
            // The body after the head is the published address.
            const QByteArray address = response.mid(response.indexOf("\r\n\r\n") + 4);
            // value(4) gives an empty id rather than failing when the address is malformed.
            const QString id = QString::fromLatin1(address.split('/').value(4));
            const QString folder = stopped.publishedFolder() + '/' + id + '/';
            QCOMPARE(readFile(folder + "ffffff.jpg"), jpeg("2"));
            QCOMPARE(readFile(folder + "puzzle.htm"), QByteArray("<html>page</html>"));
            ++answered;
        }
        QVERIFY(stopped.server.waitForFinished(20000));
        // There must be as many puzzle folders and records as answers, and an empty staging
        // folder, so nothing half-made remains.
        QCOMPARE(
            QDir(stopped.publishedFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(),
            answered);
        QCOMPARE(QDir(stopped.data.filePath(QStringLiteral("meta"))).entryList(QDir::Files).size(),
                 answered);
        QVERIFY(filesBelow(stopped.data.filePath(QStringLiteral("staging"))).isEmpty());
    }

    // Behind a reverse proxy: the answer is the public address whatever the Host, and the
    // upload is in the access log and its record under the client's address.
    void behindAProxy()
    {
        // The public address has a path, /site/, which the answer must keep.
        RunningSite proxied(1,
                            { QStringLiteral("--public-url"),
                              QStringLiteral("https://puzzles.example.net/site/") });
        QVERIFY2(proxied.ready, qPrintable(proxied.output()));
        const QByteArray body = FormEncoder::encodeForm(Request().form);
        const QByteArray answer = fetch(proxied.port,
                                        "POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: "
                                        "127.0.0.1:9200\r\nX-Forwarded-For: 203.0.113.9\r\n"
                                        "Content-length: "
                                            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        const QByteArray address = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QVERIFY2(address.startsWith("https://puzzles.example.net/site/p/"), answer);
        // The /site segment shifts the id to index 5: "https:", "", host, "site", "p", id.
        QVERIFY(QFileInfo::exists(proxied.publishedFolder() + '/' + address.split('/').value(5)
                                  + "/puzzle.htm"));
        // The client's address as the proxy names it, in the record and the access log.
        const QString id = QString::fromLatin1(address.split('/').value(5));
        QVERIFY(readFile(proxied.data.filePath("meta/" + id + ".ini"))
                    .contains("\naddress=203.0.113.9\n"));
        const QString log = proxied.data.filePath(QStringLiteral("log/access.log"));
        // The log is polled for up to 10 seconds. Its first line must begin with the forwarded
        // address, not the loopback peer, and it must hold the POST line.
        QTRY_VERIFY_WITH_TIMEOUT(readFile(log).startsWith("203.0.113.9 ")
                                     && readFile(log).contains("\"POST /cgi-bin/kv-upload.pl "),
                                 10000);
    }

    // Installed under a prefix, without the checkout: serve finds the receiver and its files.
    void installedSiteServesUploads()
    {
        QTemporaryDir prefix;
        // installSite returns empty text on success, otherwise what went wrong.
        const QByteArray installFailure = installSite(prefix.path());
        QVERIFY2(installFailure.isEmpty(), installFailure.constData());
        QVERIFY(QFileInfo::exists(
            prefix.filePath(QStringLiteral("lib/systemd/system/pictavia-site.service"))));

        // The installed serve program is started, given no receiver path, so it must find the
        // receiver under the prefix.
        RunningSite installed(1, {}, QString(),
                              prefix.filePath(QStringLiteral("bin/pictavia-site-serve")));
        QVERIFY2(installed.ready, qPrintable(installed.output()));
        const QByteArray body = FormEncoder::encodeForm(Request().form);
        const QByteArray answer = fetch(installed.port,
                                        "POST /cgi-bin/kv-upload.pl HTTP/1.0\r\nHost: "
                                        "127.0.0.1\r\nContent-length: "
                                            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QVERIFY2(answer.contains("\r\n\r\nhttp://127.0.0.1/p/"), answer);
        // A request with no Host header still gets the registration page.
        const QByteArray page = fetch(installed.port, "GET /register.html HTTP/1.0\r\n\r\n");
        QVERIFY2(page.startsWith("HTTP/1.0 200"), page.left(200));

        // The operator's command on the PATH, and the rotation of the logs.
        QProcess admin;
        // The installed admin command works on the running site's data folder. Its list output
        // must contain a tab-separated pending field.
        admin.start(prefix.filePath(QStringLiteral("bin/pictavia-site-admin")),
                    { QStringLiteral("--data"), installed.dataPath, QStringLiteral("list") });
        QVERIFY(admin.waitForFinished(60000));
        QCOMPARE(admin.exitCode(), 0);
        QVERIFY(admin.readAllStandardOutput().contains("\tpending\t"));
        QVERIFY(
            QFileInfo::exists(prefix.filePath(QStringLiteral("etc/logrotate.d/pictavia-site"))));
    }

    void servesOnIPv6()
    {
        {
            // The probe only checks that ::1 can be bound. It is destroyed at the end of the
            // block, so it holds no port once the site starts.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
                QSKIP("no IPv6 loopback here");
        }
        RunningSite v6(1, { QStringLiteral("--bind"), QStringLiteral("::1") });
        QVERIFY2(v6.ready, qPrintable(v6.output()));
        // fetch connects over the IPv6 loopback, and the Host is given in brackets.
        const QByteArray page = fetch(v6.port, "GET /register.html HTTP/1.0\r\nHost: [::1]\r\n\r\n",
                                      QHostAddress::LocalHostIPv6);
        QVERIFY2(page.startsWith("HTTP/1.0 200"), page.left(200));
    }

    // Debian keeps lighttpd in /usr/sbin, which a user's PATH there leaves out.
    void servesWithAUsersPath()
    {
        const QByteArray saved = qgetenv("PATH");
        // A PATH without any sbin folder.
        qputenv("PATH", "/usr/local/bin:/usr/bin:/bin");
        RunningSite userSite(1);
        // PATH is restored straight after starting, before any check can return early, so later
        // tests see the original value.
        qputenv("PATH", saved);
        QVERIFY2(userSite.ready, qPrintable(userSite.output()));
        const QByteArray page = fetch(userSite.port, "GET /register.html HTTP/1.0\r\n\r\n");
        QVERIFY2(page.startsWith("HTTP/1.0 200"), page.left(200));
    }

    // Usage errors exit with code 2 and a message; --help exits with 0.
    void serveOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList { "--help" } << true << 0 << "Usage: serve";
        QTest::newRow("port too large") << QStringList { "--port", "99999" } << true << 2
                                        << "the port must be a number from 1 to 65535";
        QTest::newRow("port zero") << QStringList { "--port", "0" } << true << 2
                                   << "the port must be a number from 1 to 65535";
        QTest::newRow("option without value")
            << QStringList { "--port" } << true << 2 << "--port needs a value";
        QTest::newRow("unknown option")
            << QStringList { "--colour" } << true << 2 << "unknown option --colour";
        // Without HOME and without --data, serve has nowhere to keep its data.
        QTest::newRow("no home, no data")
            << QStringList() << false << 2 << "HOME is not set, so give one with --data";
        QTest::newRow("public url of another scheme")
            << QStringList { "--public-url", "ftp://example.net" } << true << 2
            << "--public-url must be http:// or https://";
        QTest::newRow("no uploads at all") << QStringList { "--max-uploads", "0" } << true << 2
                                           << "--max-uploads must be a number from 1 to 1024";
        QTest::newRow("catalogue programs not a number")
            << QStringList { "--catalog-procs", "many" } << true << 2
            << "--catalog-procs must be a number from 1 to 64";
        QTest::newRow("bind with a space")
            << QStringList { "--bind", "a b" } << true << 2 << "unusable address to bind";
    }
    void serveOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withHome);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QProcess serve;
        // XDG_DATA_HOME and HOME are removed, so only the row decides whether a home exists; the
        // row's home is an empty temporary folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.remove(QStringLiteral("HOME"));
        QTemporaryDir home;
        if (withHome)
            env.insert(QStringLiteral("HOME"), home.path());
        serve.setProcessEnvironment(env);
        // Merged channels let the message be found whether serve writes it to stdout or stderr.
        serve.setProcessChannelMode(QProcess::MergedChannels);
        // The built receiver is always passed, so each row tests only its own options.
        serve.start(QStringLiteral(SITE_SERVE),
                    QStringList { QStringLiteral("--receiver"), QStringLiteral(KV_UPLOAD) }
                        + arguments);
        QVERIFY(serve.waitForFinished(10000));
        const QString output = QString::fromLocal8Bit(serve.readAll());
        QCOMPARE(serve.exitCode(), exitCode);
        QVERIFY2(output.contains(says), qPrintable(output));
        // serve must leave the home empty, on error and after --help alike.
        QVERIFY(filesBelow(home.path()).isEmpty());
    }

    // Another script name under cgi-bin is answered with 404, so it never runs.
    void otherScriptsAreNotRun()
    {
        const QByteArray answer = fetch(site->port,
                                        "POST /cgi-bin/other.pl HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                        "Content-length: 3\r\n\r\na=b");
        QVERIFY2(answer.startsWith("HTTP/1.0 404"), answer.left(200));
    }

private:
    // Holds copies of the programs the shared site runs. Members are destroyed in reverse order,
    // so site would go before this folder even without cleanupTestCase.
    QTemporaryDir programs;
    // The site shared by SiteTest's tests, made in initTestCase and reset in cleanupTestCase.
    std::unique_ptr<RunningSite> site;
};

PICTAVIA_TEST(ReceiverTest)
PICTAVIA_TEST(SiteTest)
#include "tst_site.moc"
