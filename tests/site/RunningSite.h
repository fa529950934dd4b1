#pragma once

#include <csignal>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The community site served by lighttpd (through site/serve) on a free port of 127.0.0.1, with
// its data in a temporary folder, for as long as the object lives. `receiver` is the upload
// program to run (none: the one serve finds itself), `extra` more options for serve, `serve` the
// script that starts it. `dataFolder` shares a data folder with other sites and `fixedPort`
// starts on a given port instead of a free one.
class RunningSite
{
public:
    explicit RunningSite(int maxMegabytes = 64, const QStringList &extra = {},
                         const QString &receiver = QStringLiteral(KV_UPLOAD),
                         const QString &serve = QStringLiteral(SITE_SERVE),
                         const QString &dataFolder = {}, quint16 fixedPort = 0)
        : dataPath(dataFolder.isEmpty() ? data.path() : dataFolder)
    {
        if (extra.contains(QStringLiteral("::1")))
            address = QHostAddress::LocalHostIPv6;
        port = fixedPort;
        if (port == 0) {
            QTcpServer probe;
            probe.listen(address, 0);
            port = probe.serverPort();
        }
        server.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments { QStringLiteral("--port"),   QString::number(port),
                                QStringLiteral("--data"),   dataPath,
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
            if (const pid_t pid = serverPid(); pid > 0)
                ::kill(pid, SIGKILL);
            server.kill();
        }
        server.waitForFinished(5000);
    }
    RunningSite(const RunningSite &) = delete;
    RunningSite &operator=(const RunningSite &) = delete;

    // The folder of this server's own runtime files, as serve chooses it by default.
    QString runFolder() const
    {
        return dataPath + QStringLiteral("/run/") + QSysInfo::machineHostName() + QLatin1Char('-')
            + QString::number(port);
    }
    // lighttpd's process id from its pid file; 0 when there is none.
    pid_t serverPid() const
    {
        QFile pidFile(runFolder() + QStringLiteral("/lighttpd.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return 0;
        return pid_t(pidFile.readAll().trimmed().toInt());
    }

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    QString publishedFolder() const { return dataPath + QStringLiteral("/www/p"); }
    // Everything serve said so far.
    QString output()
    {
        if (server.state() == QProcess::Running)
            server.waitForReadyRead(100);
        said += server.readAll();
        return QString::fromLocal8Bit(said);
    }

    QTemporaryDir data;
    QString dataPath;
    QByteArray said;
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
