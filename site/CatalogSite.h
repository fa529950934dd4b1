#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class CatalogStore;

// One request for a catalogue page, as the web server hands it to a CGI program:
//   /                  the newest approved puzzles
//   /catalog/          the same, narrowed by ?tag=, ?user=, ?q=
//   /catalog/tags/     every tag with its count
// each with ?adult=1 and ?page=N. Anything else is 404, a method other than GET or HEAD 405,
// and a catalogue that cannot be reached 503.
class CatalogSite
{
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QString problem; // for the server's error log, when the catalogue failed
        // The whole CGI output: headers, an empty line, the page.
        QByteArray cgiOutput() const;
    };

    CatalogSite(QString dataFolder, QString dbUrl);

    Response handle(const QHash<QString, QString> &environment) const;

private:
    QString m_data;
    QString m_db;
};
