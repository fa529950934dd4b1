#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class CatalogStore;

// The site's state for the operator's monitoring, in Prometheus' text format: the puzzles of
// each status, uploads being received, whether the catalogue answers, and the data folder's
// disk space. Answered only to this machine: the numbers are the operator's, not the world's.
namespace SiteStatus {

// Whether a request (its CGI environment) comes from this machine itself: a loopback address,
// and no proxy's forwarding header, since through a proxy the loopback address is the proxy's.
bool isLocalClient(const QHash<QString, QString> &environment);

// The metrics text; `store` is the open catalogue, or null when it could not be opened.
QByteArray metrics(const QString &dataFolder, CatalogStore *store);

}
