// FastCGI records as a web server would send them on one connection: the input is written to a
// connection that the responder serves to its end, while a second thread takes in the answers.
#include "FastCgi.h"
#include "FuzzInput.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

sockaddr_un address()
{
    sockaddr_un at {};
    at.sun_family = AF_UNIX;
    // An abstract name, unique to this process: nothing on disk to clean up.
    const QByteArray name = "pictavia-fastcgi-fuzz-" + QByteArray::number(::getpid());
    std::memcpy(at.sun_path + 1, name.constData(), size_t(name.size()));
    return at;
}

// Listening and not blocking: once the one connection is served, accepting fails and serve()
// returns.
int listeningSocket()
{
    static const int fd = [] {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un at = address();
        if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0
            || ::listen(s, 4) != 0 || ::fcntl(s, F_SETFL, O_NONBLOCK) != 0)
            std::abort();
        return s;
    }();
    return fd;
}

QByteArray answer(const QHash<QString, QString> &params, const QByteArray &body)
{
    QByteArray out("Content-Type: text/plain\r\n\r\n");
    for (auto it = params.begin(); it != params.end(); ++it)
        out += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    return out + body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int server = listeningSocket();
    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un at = address();
    if (client < 0 || ::connect(client, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0)
        std::abort();
    std::thread peer([client, data, size] {
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
        ::shutdown(client, SHUT_WR);
        char sink[4096];
        while (::read(client, sink, sizeof sink) > 0) { }
        ::close(client);
    });
    FastCgi::serve(server, answer);
    peer.join();
    // The parameter reader on its own, as the records would have carried the stream.
    FastCgi::parseParams(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
