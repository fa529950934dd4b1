/*
 * Sends one form post over a raw TCP or TLS socket, driven by Qt signals. post resets the
 * per-request state, builds the bytes with request() and opens a socket. onConnected writes the
 * request once the TCP connection, or the TLS handshake, is up. onReadyRead gathers the response
 * under a size cap, and onDisconnected splits off the body when the server closes. Every end of a
 * post goes through finish, which clears m_running first so that later signals are ignored, stops
 * the deadline, drops the socket and emits finished. progress restarts the single-shot deadline on
 * each byte moved and each change of socket state.
 */
#include "UploadClient.h"

#include "UploadAnswer.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

bool isHttps(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

quint16 defaultPort(const QUrl &url)
{
    return isHttps(url) ? 443 : 80;
}

}

UploadClient::UploadClient(QObject *parent)
    : QObject(parent)
{
    m_deadline.setSingleShot(true);
    // The limit is shown in seconds; with the default 300000 ms the text reads "No answer within
    // 300 seconds".
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        finish(false, QStringLiteral("No answer within %1 seconds").arg(m_timeoutMs / 1000.0),
               Failure::TimedOut);
    });
}

UploadClient::~UploadClient()
{
    // Destroyed while waiting: no signal to a receiver that may be going away too.
    blockSignals(true);
    // Cuts the live socket's signals and aborts it, so none of its handlers run against a
    // half-destroyed object.
    dropSocket();
}

void UploadClient::addTrustedCertificates(const QList<QSslCertificate> &certificates)
{
    m_trusted += certificates;
}

void UploadClient::setProxy(const QString &host, quint16 port)
{
    m_proxyHost = host;
    m_proxyPort = port;
}

UploadClient::Endpoint UploadClient::endpoint(const QUrl &url) const
{
    // A proxy port of 0 means 80.
    if (!m_proxyHost.isEmpty())
        return { m_proxyHost, m_proxyPort == 0 ? quint16(80) : m_proxyPort };
    // url.port falls back to the scheme's default: 443 for https, 80 otherwise.
    return { url.host(), quint16(url.port(defaultPort(url))) };
}

QByteArray UploadClient::request(const QUrl &url, const QByteArray &body) const
{
    // Through a proxy plain http names the whole URL; https goes through a tunnel instead.
    const bool viaProxy = !m_proxyHost.isEmpty() && !isHttps(url);
    // A direct request names only the path and query, for example "/up?q=1". A plain-http request
    // through a proxy names the whole URL instead, so the proxy knows where to forward it.
    QByteArray target = viaProxy
        ? url.toEncoded(QUrl::RemoveFragment)
        : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // A URL with no path would otherwise give an empty request target.
    if (target.isEmpty())
        target = "/";
    // A server on another port than 80 needs it in Host to build addresses that reach it.
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // The port is added only when it differs from the scheme's default; for example, http on 8080
    // sends "host:8080", while http on 80 sends the bare host.
    if (url.port(defaultPort(url)) != defaultPort(url))
        host += ':' + QByteArray::number(url.port());

    QByteArray out = "POST " + target + " HTTP/1.0\r\n";
    out += "Host: " + host + "\r\n";
    out += "Accept: */*\r\n";
    out += "Accept-Language: en\r\n";
    out += "Content-type: application/x-www-form-urlencoded\r\n";
    // The length counts the body's bytes, not characters.
    out += "Content-length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

void UploadClient::post(const QUrl &url, const QByteArray &body)
{
    // Aborting first emits finished for the earlier post before any of its state is overwritten.
    if (m_running)
        abort();
    m_request = request(url, body);
    m_sent = 0;
    m_response.clear();
    m_body.clear();
    m_error.clear();
    m_tlsError.clear();
    m_succeeded = false;
    m_failure = Failure::None;
    m_running = true;

    const Endpoint to = endpoint(url);

    QTcpSocket *socket = nullptr;
    if (isHttps(url)) {
        auto *secure = new QSslSocket(this);
        QSslConfiguration config = secure->sslConfiguration();
        config.addCaCertificates(m_trusted);
        secure->setSslConfiguration(config);
        // The proxy is used as an HTTP CONNECT tunnel. `to` serves only for the proxy here, and
        // the TLS connection itself is made to the URL's host below.
        if (!m_proxyHost.isEmpty())
            secure->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, to.host, to.port));
        // The request goes once the TLS handshake has checked the site.
        connect(secure, &QSslSocket::encrypted, this, &UploadClient::onConnected);
        // Only the text is kept. Without a call to ignoreSslErrors the handshake does not go on,
        // and onError then reports this text instead of the socket's own.
        connect(secure, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            QStringList texts;
            for (const QSslError &error : errors)
                texts << error.errorString();
            m_tlsError = QStringLiteral("The site's certificate is not trusted: ")
                + texts.join(QStringLiteral("; "));
        });
        socket = secure;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &UploadClient::onConnected);
    }
    m_socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, &UploadClient::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &UploadClient::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &UploadClient::onError);
    connect(socket, &QTcpSocket::bytesWritten, this, &UploadClient::onBytesWritten);
    // Every change of connection state counts as progress and moves the deadline on.
    connect(socket, &QTcpSocket::stateChanged, this, &UploadClient::progress);
    // Started before connecting, so name lookup and connecting count against the time-out too.
    m_deadline.start(m_timeoutMs);
    if (auto *secure = qobject_cast<QSslSocket *>(socket))
        secure->connectToHostEncrypted(url.host(), quint16(url.port(defaultPort(url))));
    else
        socket->connectToHost(to.host, to.port);
}

void UploadClient::waitForFinished()
{
    if (!m_running)
        return;
    // A local loop keeps events flowing until finish emits finished; the m_running check above
    // avoids waiting for a post that has already ended.
    QEventLoop loop;
    connect(this, &UploadClient::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void UploadClient::abort()
{
    if (m_running)
        finish(false, QStringLiteral("Upload cancelled"), Failure::Cancelled);
}

void UploadClient::progress()
{
    if (m_running)
        m_deadline.start(m_timeoutMs);
}

void UploadClient::onBytesWritten(qint64 bytes)
{
    progress();
    if (!m_running)
        return;
    // Clamped so that the progress never reports more than the whole request.
    m_sent = qMin(m_sent + bytes, qint64(m_request.size()));
    emit sending(m_sent, m_request.size());
}

void UploadClient::onConnected()
{
    m_socket->write(m_request);
}

void UploadClient::onReadyRead()
{
    if (!m_running)
        return;
    // Reads at most one byte beyond the cap, so an oversized answer is detected without buffering
    // more. For example, with 1,048,570 bytes held, at most 7 more are read.
    m_response += m_socket->read(MaxResponseBytes + 1 - m_response.size());
    if (m_response.size() > MaxResponseBytes) {
        finish(false, QStringLiteral("The answer is larger than %1 bytes").arg(MaxResponseBytes),
               Failure::TooLarge);
        return;
    }
    progress();
}

void UploadClient::onDisconnected()
{
    if (!m_running)
        return;
    // Whatever is still buffered belongs to the answer.
    if (m_socket && m_socket->bytesAvailable() > 0)
        onReadyRead();
    // The read above may have ended the post as TooLarge.
    if (!m_running)
        return;
    // This fails when the header never ended or the body is shorter than its Content-Length.
    if (!UploadAnswer::splitBody(m_response, &m_body)) {
        finish(false, QStringLiteral("The server closed the connection without an answer"),
               Failure::Broken);
        return;
    }
    finish(true, QString());
}

void UploadClient::onError()
{
    if (!m_running || !m_socket)
        return;
    // A server ending the answer by closing is the normal end, seen in onDisconnected.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError
        && m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    // The connection has already closed, so no disconnected signal may follow; the close is
    // handled here instead.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    // A certificate complaint explains a failed handshake better than the socket's generic text.
    finish(false, m_tlsError.isEmpty() ? m_socket->errorString() : m_tlsError, socketFailure());
}

UploadClient::Failure UploadClient::socketFailure() const
{
    // Any recorded certificate error wins over the socket's error code.
    if (!m_tlsError.isEmpty())
        return Failure::Untrusted;
    switch (m_socket->error()) {
    case QAbstractSocket::HostNotFoundError:
        return Failure::HostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return Failure::Refused;
    case QAbstractSocket::SocketTimeoutError:
        return Failure::TimedOut;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::NetworkError:
        return Failure::Broken;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return Failure::Insecure;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return Failure::Proxy;
    default:
        return Failure::Other;
    }
}

void UploadClient::finish(bool ok, const QString &error, Failure failure)
{
    if (!m_running)
        return;
    // Cleared before anything else, so that the signals and slots run below, or a slot of finished
    // that posts again, see the client as idle.
    m_running = false;
    m_deadline.stop();
    m_succeeded = ok;
    m_error = error;
    m_failure = ok ? Failure::None : failure;
    // On failure body() stays empty, so it only ever holds the body of a complete answer.
    if (!ok)
        m_body.clear();
    dropSocket();
    emit finished();
}

void UploadClient::dropSocket()
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    // Signals are cut before abort, so that the disconnect and error it causes never reach the
    // handlers. deleteLater is used because this may run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
