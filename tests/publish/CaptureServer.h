#pragma once

#include <memory>
#include <sys/socket.h>

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

// The test certificate (self-signed for 127.0.0.1 and localhost) and its key, beside this file.
inline QSslCertificate testCertificate()
{
    QFile file(QStringLiteral(TLS_TEST_DIR "/tls-test.crt"));
    file.open(QIODevice::ReadOnly);
    return QSslCertificate(file.readAll());
}

// A one-request HTTP server on 127.0.0.1 that keeps the request's bytes as they arrived and
// answers in the way a test asks for; with `tls`, inside TLS with the test certificate.
class CaptureServer : public QObject
{
public:
    enum class Mode {
        Answer, // reads the whole request, sends `answer`, closes
        Silent, // reads the whole request and never answers
        ResetHalfway, // reads part of the request and resets the connection
        AnswerAtOnce, // sends `answer` to the first bytes, whatever they are, and closes
    };

    explicit CaptureServer(Mode mode = Mode::Answer, QByteArray answer = QByteArray(),
                           bool tls = false)
        : mode(mode)
        , answer(std::move(answer))
    {
        if (tls) {
            auto secure = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(testCertificate());
            QFile key(QStringLiteral(TLS_TEST_DIR "/tls-test.key"));
            key.open(QIODevice::ReadOnly);
            config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
            secure->setSslConfiguration(config);
            server = std::move(secure);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        server->listen(QHostAddress::LocalHost, 0);
        connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            QTcpSocket *socket = server->nextPendingConnection();
            peer = socket;
            ++connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        });
    }

    quint16 port() const { return server->serverPort(); }

    Mode mode;
    QByteArray answer;
    QByteArray received;
    int connections = 0;

private:
    // Whether the request is whole: its header and as many body bytes as it announces.
    bool complete() const
    {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype at = received.indexOf("Content-length: ");
        const qsizetype eol = received.indexOf("\r\n", at);
        const qint64 length = received.mid(at + 16, eol - at - 16).toLongLong();
        return received.size() - (end + 4) >= length;
    }

    void onRead(QTcpSocket *socket)
    {
        if (mode == Mode::ResetHalfway) {
            received += socket->read(64);
            // No lingering: the close becomes a reset even when nothing is left unread.
            const linger hard { 1, 0 };
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
            socket->abort();
            return;
        }
        received += socket->readAll();
        if (mode == Mode::AnswerAtOnce) {
            socket->write(answer);
            socket->disconnectFromHost();
            return;
        }
        if (!complete() || mode == Mode::Silent)
            return;
        socket->write(answer);
        socket->disconnectFromHost();
    }

    std::unique_ptr<QTcpServer> server;
    QPointer<QTcpSocket> peer;
};
