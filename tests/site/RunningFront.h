#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The test certificate (self-signed for 127.0.0.1 and localhost) and its key.
inline QString frontCertificatePath()
{
    return QStringLiteral(TLS_TEST_DIR "/tls-test.crt");
}
inline QSslCertificate frontCertificate()
{
    QFile file(frontCertificatePath());
    file.open(QIODevice::ReadOnly);
    return QSslCertificate(file.readAll());
}

// The site's https front (nginx through site/front/front) on a free port of 127.0.0.1 before
// the given servers ("HOST:PORT"), its files in a temporary folder, for as long as the object
// lives. `extra` are more options for the script, `script` the script to run.
class RunningFront
{
public:
    explicit RunningFront(const QStringList &servers, const QStringList &extra = {},
                          quint16 fixedPort = 0, const QString &script = QStringLiteral(SITE_FRONT))
    {
        // Started by root, nginx's workers run as www-data and must reach their folder.
        QFile::setPermissions(folder.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ExeGroup | QFile::ExeOther);
        port = fixedPort ? fixedPort : freePort();
        QStringList arguments {
            QStringLiteral("--cert"), frontCertificatePath(),
            QStringLiteral("--key"),  QStringLiteral(TLS_TEST_DIR "/tls-test.key"),
            QStringLiteral("--run"),  folder.path(),
            QStringLiteral("--port"), QString::number(port)
        };
        for (const QString &server : servers)
            arguments << QStringLiteral("--server") << server;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(script, arguments + extra);
        process.waitForStarted();
        // Ready once nginx has written its pid file, which it does after it took the port (a
        // mere connection could be one to itself, on a port left free); generous for a loaded
        // machine.
        const QString pidFile = folder.filePath(QStringLiteral("nginx.pid"));
        QTest::qWaitFor(
            [&] {
                return QFileInfo(pidFile).size() > 0 || process.state() != QProcess::Running;
            },
            20000);
        ready = process.state() == QProcess::Running && QFileInfo(pidFile).size() > 0;
    }
    ~RunningFront()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
    RunningFront(const RunningFront &) = delete;
    RunningFront &operator=(const RunningFront &) = delete;

    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QString root() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }
    QString output()
    {
        said += process.readAll();
        QFile log(folder.filePath(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(said + log.readAll().right(3000));
    }

    QTemporaryDir folder;
    QProcess process;
    QByteArray said;
    quint16 port = 0;
    bool ready = false;
};

// One request to the front over TLS, trusting the test certificate; the whole response as it
// came (empty when no secure connection was made).
inline QByteArray fetchSecure(quint16 port, const QByteArray &request)
{
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates({ frontCertificate() });
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(10000))
        return {};
    socket.write(request);
    QByteArray response;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        response += socket.readAll();
    return response + socket.readAll();
}

// The body of a response: what follows the empty line after the headers.
inline QByteArray bodyOf(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}
