#pragma once

#include <csignal>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

// A PostgreSQL server of its own for as long as the object lives: a cluster made by initdb in a
// temporary folder, listening only on a Unix socket in that folder, with durability switched off
// for speed. The server refuses to run as root, so under root it runs as the system user
// "postgres" that Debian's package makes. `error` says why when it did not start.
class RunningPostgres
{
public:
    RunningPostgres()
    {
        if (!folder.isValid()) {
            error = QStringLiteral("no temporary folder");
            return;
        }
        if (::getuid() == 0) {
            const passwd *user = ::getpwnam("postgres");
            if (!user || ::chown(qPrintable(folder.path()), user->pw_uid, user->pw_gid) != 0) {
                error = QStringLiteral("running as root, and the folder cannot be given to the "
                                       "user postgres");
                return;
            }
            asPostgres = true;
        }
        if (!run(QStringLiteral("initdb"),
                 { QStringLiteral("-D"), dataPath(), QStringLiteral("-A"), QStringLiteral("trust"),
                   QStringLiteral("-U"), QStringLiteral("catalog"), QStringLiteral("-E"),
                   QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                   QStringLiteral("--no-sync") }))
            return;
        const QString options = QStringLiteral("-k %1 -c listen_addresses= -c fsync=off "
                                               "-c full_page_writes=off -c synchronous_commit=off")
                                    .arg(folder.path());
        if (!run(QStringLiteral("pg_ctl"),
                 { QStringLiteral("-D"), dataPath(), QStringLiteral("-l"),
                   folder.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
                   QStringLiteral("-w"), QStringLiteral("start") }))
            return;
        started = true;
    }
    ~RunningPostgres()
    {
        if (started)
            run(QStringLiteral("pg_ctl"),
                { QStringLiteral("-D"), dataPath(), QStringLiteral("-m"),
                  QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop") });
    }
    RunningPostgres(const RunningPostgres &) = delete;
    RunningPostgres &operator=(const RunningPostgres &) = delete;

    bool ok() const { return started; }

    // The address of a database on this server, as the site takes it.
    QString url(const QString &database) const
    {
        return QStringLiteral("postgresql://catalog@/%1?host=%2").arg(database, folder.path());
    }

    // Makes an empty database; false with `error` set when it cannot.
    bool createDatabase(const QString &name)
    {
        bool made = false;
        {
            QSqlDatabase admin
                = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-admin"));
            admin.setHostName(folder.path());
            admin.setUserName(QStringLiteral("catalog"));
            admin.setDatabaseName(QStringLiteral("postgres"));
            if (admin.open()) {
                QSqlQuery query(admin);
                made = query.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
                if (!made)
                    error = query.lastError().text();
            } else {
                error = admin.lastError().text();
            }
            admin.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
        return made;
    }

    // Stops the server and every one of its processes (SIGSTOP), as a machine that hangs or a
    // server that stalls; `resume` lets them run on. Answers how many processes it signalled.
    int pause() { return signalAll(SIGSTOP); }
    int resume() { return signalAll(SIGCONT); }

    QString error;

private:
    int signalAll(int signal)
    {
        QFile pidFile(dataPath() + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return 0;
        const pid_t server = pid_t(pidFile.readLine().trimmed().toInt());
        if (server <= 0)
            return 0;
        QList<pid_t> processes { server };
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(server));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (children.open(QIODevice::ReadOnly)) {
                for (const QByteArray &child : children.readAll().split(' '))
                    if (child.trimmed().toInt() > 0)
                        processes << pid_t(child.trimmed().toInt());
            }
        }
        // The server first on stopping (no new backends meanwhile), last on resuming.
        if (signal == SIGCONT)
            std::reverse(processes.begin(), processes.end());
        int signalled = 0;
        for (const pid_t pid : processes)
            signalled += ::kill(pid, signal) == 0 ? 1 : 0;
        return signalled;
    }

    QString dataPath() const { return folder.filePath(QStringLiteral("data")); }

    bool run(const QString &tool, const QStringList &args)
    {
        QProcess process;
        process.setWorkingDirectory(folder.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString program = QStringLiteral(POSTGRES_BIN) + QLatin1Char('/') + tool;
        if (asPostgres)
            process.start(QStringLiteral("runuser"),
                          QStringList { QStringLiteral("-u"), QStringLiteral("postgres"),
                                        QStringLiteral("--"), program }
                              + args);
        else
            process.start(program, args);
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            error = tool + QStringLiteral(" failed: ")
                + QString::fromLocal8Bit(process.readAll()).right(2000);
            return false;
        }
        return true;
    }

    QTemporaryDir folder { QDir::tempPath() + QStringLiteral("/pg-XXXXXX") };
    bool asPostgres = false;
    bool started = false;
};
