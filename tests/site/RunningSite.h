#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The community site served by lighttpd (through site/serve) on a free port of 127.0.0.1, with
// its data in a temporary folder, for as long as the object lives. `receiver` is the upload
// program to run, `extra` more options for serve.
class RunningSite
{
public:
    explicit RunningSite(int maxMegabytes = 64, const QStringList &extra = {},
                         const QString &receiver = QStringLiteral(KV_UPLOAD))
    {
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral(SITE_SERVE),
                     QStringList { QStringLiteral("--receiver"), receiver, QStringLiteral("--port"),
                                   QString::number(port), QStringLiteral("--data"), data.path(),
                                   QStringLiteral("--max-mb"), QString::number(maxMegabytes) }
                         + extra);
        server.waitForStarted();
        // Ready once it accepts connections; generous for a loaded machine.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000 && server.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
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
        if (!server.waitForFinished(10000))
            server.kill();
        server.waitForFinished(5000);
    }
    RunningSite(const RunningSite &) = delete;
    RunningSite &operator=(const RunningSite &) = delete;

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    QString publishedFolder() const { return data.filePath(QStringLiteral("www/p")); }
    QString output() { return QString::fromLocal8Bit(server.readAll()); }

    QTemporaryDir data;
    QProcess server;
    quint16 port = 0;
    bool ready = false;
};

// A plain HTTP/1.0 request to the site; the whole response as it came.
inline QByteArray fetch(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    QByteArray response;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        response += socket.readAll();
    return response + socket.readAll();
}
