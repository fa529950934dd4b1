// The community site's upload receiver, run by the web server as a CGI program for
// "/cgi-bin/kv-upload.pl". The server passes the site's data folder in PICTAVIA_SITE_DATA and
// may lower or raise the body limit with PICTAVIA_SITE_MAX_BYTES, and gives the address the
// world reaches the site at in PICTAVIA_SITE_PUBLIC_URL (empty: the request's Host).
// PICTAVIA_SITE_DB names a shared catalogue (else it is the SQLite file in the data folder).
// PICTAVIA_SITE_MAX_UPLOADS caps the uploads this server handles at once, with their slots in
// PICTAVIA_SITE_RUN/uploads.
//
// Run by hand as "kv-upload --sweep DATA", it clears what receivers that were killed part way
// left in DATA's staging folder (the site's start does this).
#include "SiteReceiver.h"
#include "UploadSlots.h"
#include "UploadStore.h"

#include <csignal>
#include <cstdio>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QProcessEnvironment>

int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--sweep") == 0) {
        UploadStore(QFile::decodeName(argv[2])).sweep(QDateTime::currentDateTimeUtc());
        return 0;
    }
    // The web server may drop the connection before the answer: that must not kill the receiver
    // half way through publishing.
    std::signal(SIGPIPE, SIG_IGN);
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> env;
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));

    QFile out;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    const QString data = env.value(QStringLiteral("PICTAVIA_SITE_DATA"));
    if (data.isEmpty()) {
        out.write(
            SiteReceiver::Response { 500, "Error: the site has no data folder\n" }.cgiOutput());
        return 0;
    }
    // Above the cap an upload is refused at once, before its body costs any memory.
    const int slotCount = env.value(QStringLiteral("PICTAVIA_SITE_MAX_UPLOADS")).toInt();
    UploadSlots slot;
    if (slotCount > 0) {
        slot = UploadSlots::take(
            env.value(QStringLiteral("PICTAVIA_SITE_RUN")) + QStringLiteral("/uploads"), slotCount);
        if (!slot.held()) {
            out.write(
                SiteReceiver::Response { 503, "Error: the site is busy, try again in a minute\n" }
                    .cgiOutput());
            return 0;
        }
    }
    bool ok = false;
    qint64 limit = env.value(QStringLiteral("PICTAVIA_SITE_MAX_BYTES")).toLongLong(&ok);
    if (!ok || limit <= 0)
        limit = SiteReceiver::DefaultMaxBodyBytes;

    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    const QString publicUrl = env.value(QStringLiteral("PICTAVIA_SITE_PUBLIC_URL"));
    SiteReceiver receiver(data, limit, publicUrl);
    receiver.setCatalogue(env.value(QStringLiteral("PICTAVIA_SITE_DB")));
    out.write(receiver.handle(env, in).cgiOutput());
    return 0;
}
