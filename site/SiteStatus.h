#pragma once

#include <QByteArray>
#include <QString>

class CatalogStore;

// The site's state for the operator's monitoring, in Prometheus' text format: the puzzles of
// each status, uploads being received, whether the catalogue answers, and the data folder's
// disk space. Answered only to this machine: the numbers are the operator's, not the world's.
namespace SiteStatus {

// Whether a client address (REMOTE_ADDR) is this machine's own.
bool isLocalClient(const QString &address);

// The metrics text; `store` is the open catalogue, or null when it could not be opened.
QByteArray metrics(const QString &dataFolder, CatalogStore *store);

}
