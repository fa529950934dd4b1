#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

class QTcpSocket;

// One HTTP/1.0 form post over a plain TCP socket, exactly as the community site expects it:
//
//   POST /cgi-bin/kv-upload.pl HTTP/1.0          (through a proxy: the absolute URL)
//   Host: <host>[:<port> when not 80]
//   Accept: */*
//   Accept-Language: en
//   Content-type: application/x-www-form-urlencoded
//   Content-length: <body length>
//   <empty line><body>
//
// No other header is sent. The client connects to the URL's host (port 80 unless the URL names
// one) or to the proxy (port 80 when its port is 0), reads the response until the server closes
// the connection and keeps its body; the status code is not examined.
//
// An https URL gets the same request inside TLS (port 443 by default), the site's certificate
// checked against the system's authorities and any added with addTrustedCertificates(); through
// a proxy it goes in a CONNECT tunnel, so the request line keeps the path.
//
// It fails when the connection cannot be made or breaks, when no progress happens for
// `timeoutMs` (every byte sent or received and every change of the connection's state moves the
// deadline on), when the response grows beyond `MaxResponseBytes`, or when it is aborted. Either
// way `finished()` is emitted exactly once per post; `waitForFinished()` runs a local event loop
// meanwhile so that windows stay responsive.
class UploadClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 300 * 1000;
    // The answer is one address; anything this large is not one.
    static constexpr qint64 MaxResponseBytes = 1024 * 1024;

    explicit UploadClient(QObject *parent = nullptr);
    ~UploadClient() override;

    // The proxy to go through; an empty host sends directly.
    void setProxy(const QString &host, quint16 port);
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // Certificates to trust for https besides the system's (a site with a certificate of its own).
    void addTrustedCertificates(const QList<QSslCertificate> &certificates);

    // Where the post connects: the URL's host and port (80 when it names none), or with a proxy
    // the proxy's host and port (80 when the port is 0).
    struct Endpoint
    {
        QString host;
        quint16 port;
        bool operator==(const Endpoint &) const = default;
    };
    Endpoint endpoint(const QUrl &url) const;

    // The exact bytes of the request for the URL and body (headers and body).
    QByteArray request(const QUrl &url, const QByteArray &body) const;

    // Starts the post; a post still running is aborted first.
    void post(const QUrl &url, const QByteArray &body);
    // Returns once finished() has been emitted (at once when nothing runs).
    void waitForFinished();
    // Ends a running post as failed; finished() follows at once.
    void abort();

    bool isRunning() const { return m_running; }
    // After finished(): whether a whole response arrived, its body, and why it failed.
    bool succeeded() const { return m_succeeded; }
    QByteArray body() const { return m_body; }
    // One line of English for logs; the socket's or TLS library's own words where it gave some.
    QString errorText() const { return m_error; }

    // What kind of failure ended the post, for a window to say it in the user's language the
    // same way over http and https.
    enum class Failure {
        None,
        HostNotFound, // the name of the site (or the proxy) does not resolve
        Refused, // nobody takes connections at that address
        TimedOut, // no progress for the time-out
        Broken, // the connection closed or broke before a whole answer
        Untrusted, // the site's certificate is not trusted
        Insecure, // no secure connection could be made (not a TLS server, say)
        Proxy, // the proxy failed or refused
        TooLarge, // the answer is larger than any address
        Cancelled,
        Other,
    };
    Failure failure() const { return m_failure; }

signals:
    void finished();
    // How much of the request (headers and body) has gone out, as it goes.
    void sending(qint64 sent, qint64 total);

private:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onError();
    void progress();
    void onBytesWritten(qint64 bytes);
    void finish(bool ok, const QString &error, Failure failure = Failure::None);
    Failure socketFailure() const;
    void dropSocket();

    QList<QSslCertificate> m_trusted;
    QString m_proxyHost;
    quint16 m_proxyPort = 0;
    int m_timeoutMs = DefaultTimeoutMs;

    QPointer<QTcpSocket> m_socket;
    QTimer m_deadline;
    QByteArray m_request;
    qint64 m_sent = 0;
    QByteArray m_response;
    QByteArray m_body;
    QString m_error;
    QString m_tlsError;
    bool m_running = false;
    bool m_succeeded = false;
    Failure m_failure = Failure::None;
};
