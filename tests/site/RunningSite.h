#pragma once

#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The community site served by lighttpd (through site/serve) on a free port of 127.0.0.1, with
// its data in a temporary folder, for as long as the object lives. `receiver` is the upload
// program to run (none: the one serve finds itself), `extra` more options for serve, `serve` the
// script that starts it.
class RunningSite
{
public:
    explicit RunningSite(int maxMegabytes = 64, const QStringList &extra = {},
                         const QString &receiver = QStringLiteral(KV_UPLOAD),
                         const QString &serve = QStringLiteral(SITE_SERVE))
    {
        if (extra.contains(QStringLiteral("::1")))
            address = QHostAddress::LocalHostIPv6;
        {
            QTcpServer probe;
            probe.listen(address, 0);
            port = probe.serverPort();
        }
        server.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments { QStringLiteral("--port"),   QString::number(port),
                                QStringLiteral("--data"),   data.path(),
                                QStringLiteral("--max-mb"), QString::number(maxMegabytes) };
        if (!receiver.isEmpty())
            arguments << QStringLiteral("--receiver") << receiver;
        server.start(serve, arguments + extra);
        server.waitForStarted();
        // Ready once it accepts connections; generous for a loaded machine.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && server.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(address, port);
            if (socket.waitForConnected(500)) {
                ready = true;
                break;
            }
            QTest::qWait(50);
        }
    }
    ~RunningSite()
    {
        server.terminate();
        if (!server.waitForFinished(10000)) {
            // lighttpd runs in a session of its own: stop it by the id it wrote down.
            QFile pidFile(data.filePath(QStringLiteral("lighttpd.pid")));
            if (pidFile.open(QIODevice::ReadOnly)) {
                const pid_t pid = pidFile.readAll().trimmed().toInt();
                if (pid > 0)
                    ::kill(pid, SIGKILL);
            }
            server.kill();
        }
        server.waitForFinished(5000);
    }
    RunningSite(const RunningSite &) = delete;
    RunningSite &operator=(const RunningSite &) = delete;

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    QString publishedFolder() const { return data.filePath(QStringLiteral("www/p")); }
    QString output() { return QString::fromLocal8Bit(server.readAll()); }

    QTemporaryDir data;
    QProcess server;
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;
    bool ready = false;
};

// A plain HTTP/1.0 request to the site; the whole response as it came.
inline QByteArray fetch(quint16 port, const QByteArray &request,
                        const QHostAddress &address = QHostAddress::LocalHost)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    QByteArray response;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        response += socket.readAll();
    return response + socket.readAll();
}
