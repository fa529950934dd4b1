/*
 * Builds the operator's monitoring answer in Prometheus' text format and decides who may ask for
 * it. isLocalClient reads only the CGI environment. metrics queries the store's status counts
 * once, then writes each metric's HELP and TYPE lines before its sample. Puzzle counts appear only
 * when the catalogue answered, and the disk lines only when the data folder's file system can be
 * read.
 */
#include "SiteStatus.h"

#include "CatalogRecord.h"
#include "CatalogStore.h"

#include <QDir>
#include <QStorageInfo>

namespace SiteStatus {

namespace {

// Name and help are pasted in as given, so neither may contain a line break.
void metric(QByteArray &out, const char *name, const char *help, const char *type)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

}

bool isLocalClient(const QHash<QString, QString> &env)
{
    // The header's presence alone refuses, whatever its value, even an empty one.
    for (const char *forwarded : { "HTTP_X_FORWARDED_FOR", "HTTP_FORWARDED", "HTTP_X_REAL_IP" }) {
        if (env.contains(QLatin1String(forwarded)))
            return false;
    }
    // The loopback addresses, IPv4 (also as IPv6 maps it) and IPv6.
    const QString address = env.value(QStringLiteral("REMOTE_ADDR"));
    return address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1")
        || address.startsWith(QLatin1String("::ffff:127."));
}

QByteArray metrics(const QString &dataFolder, CatalogStore *store)
{
    QByteArray out;
    // One query feeds both the up gauge and the puzzle counts, so the two cannot disagree; a null
    // store reads as a catalogue that does not answer.
    const auto counts = store ? store->statusCounts() : std::nullopt;
    metric(out, "pictavia_site_catalogue_up",
           "Whether the catalogue's database answers (1) or not (0).", "gauge");
    out += "pictavia_site_catalogue_up " + QByteArray(counts ? "1" : "0") + '\n';
    metric(out, "pictavia_site_catalogue_postgresql",
           "Whether the catalogue is in PostgreSQL (1) or in the SQLite file (0).", "gauge");
    out += "pictavia_site_catalogue_postgresql "
        + QByteArray(store && store->isPostgres() ? "1" : "0") + '\n';
    if (counts) {
        metric(out, "pictavia_site_puzzles", "Published puzzles by their catalogue status.",
               "gauge");
        // Every status, those with no puzzle at 0, so that a series never disappears.
        for (const CatalogRecord::Status status :
             { CatalogRecord::Status::Pending, CatalogRecord::Status::Approved,
               CatalogRecord::Status::Rejected, CatalogRecord::Status::Unlisted }) {
            const QString name = CatalogRecord::statusName(status);
            qint64 count = 0;
            // Summing every matching pair turns a status listed twice into one total and an absent
            // status into 0; names outside these four are not written.
            for (const auto &[counted, n] : *counts)
                count += counted == name ? n : 0;
            out += "pictavia_site_puzzles{status=\"" + name.toLatin1() + "\"} "
                + QByteArray::number(count) + '\n';
        }
    }
    metric(out, "pictavia_site_uploads_in_progress",
           "Uploads being written or published now (their staging folders).", "gauge");
    // A missing staging folder lists nothing, so the gauge reads 0 rather than failing.
    const qsizetype staging = QDir(QDir(dataFolder).filePath(QStringLiteral("staging")))
                                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                  .size();
    out += "pictavia_site_uploads_in_progress " + QByteArray::number(staging) + '\n';
    const QStorageInfo disk(dataFolder);
    if (disk.isValid()) {
        metric(out, "pictavia_site_disk_available_bytes",
               "Space left to this user on the data folder's file system.", "gauge");
        out += "pictavia_site_disk_available_bytes " + QByteArray::number(disk.bytesAvailable())
            + '\n';
        metric(out, "pictavia_site_disk_size_bytes", "Size of the data folder's file system.",
               "gauge");
        out += "pictavia_site_disk_size_bytes " + QByteArray::number(disk.bytesTotal()) + '\n';
    }
    return out;
}

}
