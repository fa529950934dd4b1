// The community site's catalogue pages for "/" and "/catalog/...". Started by the web server as
// a FastCGI application (standard input a listening socket) it keeps running and keeps the
// catalogue open; run as a CGI program it answers the one request. The data folder comes in
// PICTAVIA_SITE_DATA and, for a shared catalogue, the database address in PICTAVIA_SITE_DB.
#include "CatalogSite.h"
#include "FastCgi.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>

namespace {

// A failure of the catalogue, in the site's error log beside the web server's own lines and on
// standard error. The log is opened for each line, so that a rotated log is followed at once,
// and written in one append, so that lines of several programs never mix.
void logProblem(const QString &dataFolder, const QString &problem)
{
    const QByteArray line
        = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8()
        + ": (kv-catalog) " + problem.simplified().toUtf8() + '\n';
    std::fprintf(stderr, "kv-catalog: %s\n", qPrintable(problem.simplified()));
    const QByteArray path = QFile::encodeName(dataFolder + QStringLiteral("/log/error.log"));
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    Q_UNUSED(written); // nowhere left to say that the log failed
    ::close(fd);
}

QByteArray answer(CatalogSite &site, const QString &dataFolder, const QHash<QString, QString> &env,
                  const QByteArray &body)
{
    const CatalogSite::Response response = site.handle(env, body);
    if (!response.problem.isEmpty())
        logProblem(dataFolder, response.problem);
    return response.cgiOutput();
}

}

int main(int argc, char *argv[])
{
    if (FastCgi::isListeningSocket(0)) {
        // The web server that started this program owns its socket: should the server be killed
        // outright, or stop while starting this one, this program ends with it instead of living
        // on alone (reparented to init). SIGKILL, since the server may have left other signals
        // ignored; a page program keeps nothing.
        const pid_t server = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (server == 1 || ::getppid() != server)
            return 0;
    }
    QCoreApplication app(argc, argv);
    // A visitor who gives up makes the web server drop the connection mid-answer: that ends the
    // answer, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    const QString data = system.value(QStringLiteral("PICTAVIA_SITE_DATA"));
    CatalogSite site(data, system.value(QStringLiteral("PICTAVIA_SITE_DB")));
    if (FastCgi::isListeningSocket(0)) {
        site.keepOpen();
        FastCgi::serve(0, [&](const QHash<QString, QString> &env, const QByteArray &body) {
            return answer(site, data, env, body);
        });
        return 0;
    }
    QHash<QString, QString> env;
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));
    // A form's body, as long as the server says and no longer than FastCGI would take.
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    const qint64 length = std::clamp<qint64>(
        env.value(QStringLiteral("CONTENT_LENGTH")).toLongLong(), 0, FastCgi::MaxStdinBytes);
    const QByteArray body = in.read(length);
    QFile out;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    out.write(answer(site, data, env, body));
    return 0;
}
