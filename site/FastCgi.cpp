/*
 * Serves FastCGI over a socket as a responder that takes one connection and one request at a time.
 * `serve` accepts connections in turn and runs a `Connection` loop on each until it ends. That
 * loop reads each record's 8-byte header and content, and gathers a request's PARAMS and STDIN
 * streams under size caps. On the empty STDIN record it parses the params with `parseParams` and
 * passes them and the body to the handler. `response` frames the handler's answer as STDOUT
 * records followed by END_REQUEST, while management records with id 0 get GET_VALUES_RESULT or
 * UNKNOWN_TYPE.
 */
#include "FastCgi.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace FastCgi {

namespace {

constexpr quint8 Version = 1;
constexpr quint8 KeepConnection = 1;

// A length of a name-value pair: one byte below 128, else four with the top bit set.
bool takeLength(QByteArrayView stream, qsizetype *at, quint32 *length)
{
    if (*at >= stream.size())
        return false;
    const auto byte = [&](qsizetype i) { return quint32(quint8(stream[i])); };
    if (!(byte(*at) & 0x80)) {
        *length = byte((*at)++);
        return true;
    }
    if (*at + 4 > stream.size())
        return false;
    *length
        = ((byte(*at) & 0x7F) << 24) | (byte(*at + 1) << 16) | (byte(*at + 2) << 8) | byte(*at + 3);
    *at += 4;
    return true;
}

bool readExactly(int fd, char *into, qsizetype size)
{
    // Loops because read may return fewer bytes than asked. EINTR retries, while end of file (0)
    // or any other error answers false and leaves `into` partly filled.
    while (size > 0) {
        const ssize_t n = ::read(fd, into, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        size -= n;
    }
    return true;
}

// Written with send(MSG_NOSIGNAL) so that a web server which drops the connection (a visitor
// gave up) ends this connection with EPIPE instead of killing the program with SIGPIPE.
bool writeAll(int fd, QByteArrayView bytes)
{
    const char *from = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // Falls back to write when the descriptor is not a socket. A short write just loops on the
        // rest.
        ssize_t n = ::send(fd, from, size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, from, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        from += n;
        left -= n;
    }
    return true;
}

constexpr quint16 ResponderRole = 1;
// END_REQUEST's protocol status: done, or refused for the reason given.
constexpr quint8 RequestComplete = 0;
constexpr quint8 CantMultiplex = 1;
constexpr quint8 UnknownRole = 3;

QByteArray endRequest(quint16 requestId, quint8 protocolStatus)
{
    // The END_REQUEST body is 8 bytes: a 4-byte application status left at 0, the protocol status
    // at byte 4, then 3 zero bytes.
    QByteArray body(8, '\0');
    body[4] = char(protocolStatus);
    return record(EndRequest, requestId, body);
}

// The answer to GET_VALUES: the values asked for among those this responder knows.
QByteArray valuesResult(QByteArrayView asked)
{
    // These values tell the web server that this responder takes one connection and one request at
    // a time and does not multiplex. Names asked for that are not here are left out, and an
    // unparsable request gives an empty answer.
    static const QHash<QString, QByteArray> known = { { QStringLiteral("FCGI_MAX_CONNS"), "1" },
                                                      { QStringLiteral("FCGI_MAX_REQS"), "1" },
                                                      { QStringLiteral("FCGI_MPXS_CONNS"), "0" } };
    QByteArray content;
    if (const auto names = parseParams(asked)) {
        for (auto it = names->cbegin(); it != names->cend(); ++it) {
            if (known.contains(it.key()))
                content += nameValue(it.key().toLatin1(), known.value(it.key()));
        }
    }
    // Cut to one record's content limit, since `record` writes the length in two bytes.
    return record(GetValuesResult, 0, content.left(MaxContentBytes));
}

// One connection's requests, one at a time: the record loop and the state of the request under
// way (id 0: none).
class Connection
{
public:
    Connection(int fd, const Handler &handler)
        : m_fd(fd)
        , m_handler(handler)
    { }

    void run()
    {
        for (;;) {
            char header[HeaderBytes];
            // A short read, a closed connection or a version other than 1 ends the connection.
            if (!readExactly(m_fd, header, HeaderBytes) || quint8(header[0]) != Version)
                return;
            const quint8 type = quint8(header[1]);
            const quint16 id = quint16((quint8(header[2]) << 8) | quint8(header[3]));
            const int length = (quint8(header[4]) << 8) | quint8(header[5]);
            // The padding is read together with the content and then dropped by truncate, so the
            // next read starts at the next header.
            QByteArray content(length + quint8(header[6]), Qt::Uninitialized);
            if (!readExactly(m_fd, content.data(), content.size()))
                return;
            content.truncate(length);
            if (!take(type, id, content))
                return;
        }
    }

private:
    // Handles one record; false when the connection is done.
    bool take(quint8 type, quint16 id, const QByteArray &content)
    {
        // Id 0 marks management records, which belong to no request.
        if (id == 0)
            return management(type, content);
        // Checked before comparing with `m_active`, because BEGIN_REQUEST is what sets it.
        if (type == BeginRequest)
            return begin(id, content);
        if (id != m_active)
            return true; // for a request that ended or was aborted: nothing to answer
        if (type == Params) {
            // Once the params pass MaxParamsBytes, the flag stays set for the rest of the request
            // and the gathered bytes are dropped, so memory stays bounded. The request then gets
            // 400, because `env` is nullopt.
            m_paramsTooLarge
                = m_paramsTooLarge || m_params.size() + content.size() > MaxParamsBytes;
            if (m_paramsTooLarge)
                m_params.clear();
            else
                m_params += content;
            return true;
        }
        // An abort ends the request without calling the handler.
        if (type == AbortRequest)
            return finish(endRequest(id, RequestComplete));
        // The empty STDIN record ends the body. An oversized body answers 413 before the params
        // are looked at.
        if (type == Stdin && content.isEmpty()) {
            const std::optional<QHash<QString, QString>> env
                = m_paramsTooLarge ? std::nullopt : parseParams(m_params);
            if (m_stdinTooLarge)
                return finish(response(id, "Status: 413 Content Too Large\r\n\r\n"));
            return finish(response(id,
                                   env ? m_handler(*env, m_stdin)
                                       : QByteArray("Status: 400 Bad Request\r\n\r\n")));
        }
        if (type == Stdin) {
            m_stdinTooLarge = m_stdinTooLarge || m_stdin.size() + content.size() > MaxStdinBytes;
            if (m_stdinTooLarge)
                m_stdin.clear();
            else
                m_stdin += content;
        }
        return true;
    }

    bool management(quint8 type, const QByteArray &content)
    {
        // Any other management type is answered with UNKNOWN_TYPE, carrying the type in the first
        // body byte.
        if (type == GetValues)
            return writeAll(m_fd, valuesResult(content));
        QByteArray unknown(8, '\0');
        unknown[0] = char(type);
        return writeAll(m_fd, record(UnknownType, 0, unknown));
    }

    bool begin(quint16 id, const QByteArray &content)
    {
        // A BEGIN_REQUEST body shorter than 8 bytes ends the connection.
        if (content.size() < 8)
            return false;
        const quint16 role = quint16((quint8(content[0]) << 8) | quint8(content[1]));
        const bool keep = quint8(content[2]) & KeepConnection;
        // A second request while one is under way is refused with CANT_MPX_CONN, and the
        // connection goes on.
        if (m_active != 0)
            return writeAll(m_fd, endRequest(id, CantMultiplex));
        // An unsupported role is refused, and the connection stays open only if the web server
        // asked to keep it.
        if (role != ResponderRole)
            return writeAll(m_fd, endRequest(id, UnknownRole)) && keep;
        m_active = id;
        m_keep = keep;
        m_params.clear();
        m_paramsTooLarge = false;
        m_stdin.clear();
        m_stdinTooLarge = false;
        return true;
    }

    // Sends the request's last records; the request is over either way.
    bool finish(const QByteArray &answer)
    {
        // State is cleared before writing, so a failed write still leaves no request active. The
        // connection goes on only when the write succeeded and the request asked to keep it.
        m_active = 0;
        m_params.clear();
        m_stdin.clear();
        return writeAll(m_fd, answer) && m_keep;
    }

    const int m_fd;
    // Held by reference, so the handler must outlive the connection; in `serveConnection` the
    // connection lives only for the call.
    const Handler &m_handler;
    quint16 m_active = 0;
    bool m_keep = false;
    bool m_paramsTooLarge = false;
    QByteArray m_params;
    bool m_stdinTooLarge = false;
    QByteArray m_stdin;
};

}

std::optional<QHash<QString, QString>> parseParams(QByteArrayView stream)
{
    QHash<QString, QString> params;
    qsizetype at = 0;
    while (at < stream.size()) {
        quint32 nameLength = 0, valueLength = 0;
        // The sum is taken in 64 bits so that two large lengths cannot wrap past the size check.
        // Names are read as Latin-1 and values as UTF-8, and a repeated name keeps its last value.
        if (!takeLength(stream, &at, &nameLength) || !takeLength(stream, &at, &valueLength)
            || quint64(at) + nameLength + valueLength > quint64(stream.size()))
            return std::nullopt;
        const QByteArrayView name = stream.sliced(at, nameLength);
        const QByteArrayView value = stream.sliced(at + nameLength, valueLength);
        params.insert(QString::fromLatin1(name), QString::fromUtf8(value));
        at += qsizetype(nameLength) + valueLength;
    }
    return params;
}

QByteArray nameValue(QByteArrayView name, QByteArrayView value)
{
    QByteArray out;
    // Lengths below 128 take one byte, others four with the top bit set; for example, 300 becomes
    // 80 00 01 2C.
    for (const qsizetype length : { name.size(), value.size() }) {
        if (length < 128) {
            out += char(length);
        } else {
            out += char(0x80 | ((length >> 24) & 0x7F));
            out += char((length >> 16) & 0xFF);
            out += char((length >> 8) & 0xFF);
            out += char(length & 0xFF);
        }
    }
    out.append(name);
    out.append(value);
    return out;
}

QByteArray record(quint8 type, quint16 requestId, QByteArrayView content)
{
    // Padding brings the record to a multiple of 8 bytes: 13 bytes of content get (8 - 5) % 8 = 3,
    // and 16 get 0. Only two bytes hold the length, so the content must stay within 65535.
    const int padding = (8 - content.size() % 8) % 8;
    QByteArray out;
    out.reserve(HeaderBytes + content.size() + padding);
    out += char(Version);
    out += char(type);
    out += char(requestId >> 8);
    out += char(requestId & 0xFF);
    out += char(content.size() >> 8);
    out += char(content.size() & 0xFF);
    out += char(padding);
    out += char(0);
    out += content;
    out += QByteArray(padding, '\0');
    return out;
}

QByteArray response(quint16 requestId, QByteArrayView output)
{
    QByteArray out;
    // Output is cut into pieces of MaxContentBytes, each sent as its own STDOUT record, and the
    // empty STDOUT record then closes the stream. Empty output gives just that empty record and
    // END_REQUEST.
    for (qsizetype at = 0; at < output.size(); at += MaxContentBytes)
        out += record(Stdout, requestId,
                      output.sliced(at, qMin<qsizetype>(MaxContentBytes, output.size() - at)));
    out += record(Stdout, requestId, {});
    // Application status 0, request complete.
    return out + endRequest(requestId, RequestComplete);
}

bool isListeningSocket(int fd)
{
    int listening = 0;
    socklen_t size = sizeof listening;
    // True only when getsockopt succeeds and reports SO_ACCEPTCONN set, so a connected socket or a
    // non-socket answers false.
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening;
}

void serveConnection(int fd, const Handler &handler)
{
    Connection(fd, handler).run();
}

void serve(int fd, const Handler &handler)
{
    for (;;) {
        // Connections are served one after another. EINTR and ECONNABORTED retry accept, and any
        // other error ends `serve`.
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // The connection is closed once its loop ends, whatever the reason.
        serveConnection(connection, handler);
        ::close(connection);
    }
}

}
