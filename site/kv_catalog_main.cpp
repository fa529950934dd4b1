// The community site's catalogue pages for "/" and "/catalog/...". Started by the web server as
// a FastCGI application (standard input a listening socket) it keeps running and keeps the
// catalogue open; run as a CGI program it answers the one request. The data folder comes in
// PICTAVIA_SITE_DATA and, for a shared catalogue, the database address in PICTAVIA_SITE_DB.
#include "CatalogSite.h"
#include "FastCgi.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>

namespace {

QByteArray answer(CatalogSite &site, const QHash<QString, QString> &env, const QByteArray &body)
{
    const CatalogSite::Response response = site.handle(env, body);
    if (!response.problem.isEmpty())
        std::fprintf(stderr, "kv-catalog: %s\n", qPrintable(response.problem));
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
    CatalogSite site(system.value(QStringLiteral("PICTAVIA_SITE_DATA")),
                     system.value(QStringLiteral("PICTAVIA_SITE_DB")));
    if (FastCgi::isListeningSocket(0)) {
        site.keepOpen();
        FastCgi::serve(0, [&](const QHash<QString, QString> &env, const QByteArray &body) {
            return answer(site, env, body);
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
    out.write(answer(site, env, body));
    return 0;
}
