// The community site's catalogue pages, run by the web server as a CGI program for "/" and
// "/catalog/...". The server passes the data folder in PICTAVIA_SITE_DATA and, for a shared
// catalogue, the database address in PICTAVIA_SITE_DB.
#include "CatalogSite.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> env;
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));

    const CatalogSite site(env.value(QStringLiteral("PICTAVIA_SITE_DATA")),
                           env.value(QStringLiteral("PICTAVIA_SITE_DB")));
    const CatalogSite::Response response = site.handle(env);
    if (!response.problem.isEmpty())
        std::fprintf(stderr, "kv-catalog: %s\n", qPrintable(response.problem));
    QFile out;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    out.write(response.cgiOutput());
    return 0;
}
