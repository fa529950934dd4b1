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

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *from = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, from, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        from += n;
        left -= n;
    }
    return true;
}

// Answers the requests of one connection until it breaks or the server does not keep it.
void serveConnection(int fd,
                     const std::function<QByteArray(const QHash<QString, QString> &)> &handler)
{
    quint16 requestId = 0;
    bool keep = false;
    QByteArray params;
    for (;;) {
        char header[HeaderBytes];
        if (!readExactly(fd, header, HeaderBytes) || quint8(header[0]) != Version)
            return;
        const quint8 type = quint8(header[1]);
        const quint16 id = quint16((quint8(header[2]) << 8) | quint8(header[3]));
        const int length = (quint8(header[4]) << 8) | quint8(header[5]);
        QByteArray content(length + quint8(header[6]), Qt::Uninitialized);
        if (!readExactly(fd, content.data(), content.size()))
            return;
        content.truncate(length);
        if (type == BeginRequest && length >= 3) {
            requestId = id;
            keep = quint8(content[2]) & KeepConnection;
            params.clear();
        } else if (type == Params && id == requestId) {
            params += content;
        } else if (type == AbortRequest && id == requestId) {
            writeAll(fd, response(id, {}));
            if (!keep)
                return;
        } else if (type == Stdin && id == requestId && length == 0) {
            const std::optional<QHash<QString, QString>> env = parseParams(params);
            const QByteArray output
                = env ? handler(*env) : QByteArray("Status: 400 Bad Request\r\n\r\n");
            if (!writeAll(fd, response(id, output)) || !keep)
                return;
        }
    }
}

}

std::optional<QHash<QString, QString>> parseParams(QByteArrayView stream)
{
    QHash<QString, QString> params;
    qsizetype at = 0;
    while (at < stream.size()) {
        quint32 nameLength = 0, valueLength = 0;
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

QByteArray record(quint8 type, quint16 requestId, QByteArrayView content)
{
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
    for (qsizetype at = 0; at < output.size(); at += MaxContentBytes)
        out += record(Stdout, requestId,
                      output.sliced(at, qMin<qsizetype>(MaxContentBytes, output.size() - at)));
    out += record(Stdout, requestId, {});
    // Application status 0, request complete.
    out += record(EndRequest, requestId, QByteArray(8, '\0'));
    return out;
}

bool isListeningSocket(int fd)
{
    int listening = 0;
    socklen_t size = sizeof listening;
    return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening;
}

void serve(int fd, const std::function<QByteArray(const QHash<QString, QString> &)> &handler)
{
    for (;;) {
        const int connection = ::accept(fd, nullptr, nullptr);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        serveConnection(connection, handler);
        ::close(connection);
    }
}

}
