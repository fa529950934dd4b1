#pragma once

#include <memory>

#include <QByteArray>
#include <QHash>
#include <QString>

class CatalogStore;

// One request for a catalogue page, as the web server hands it to a CGI or FastCGI program:
//   /                  the newest approved puzzles
//   /catalog/          the same, narrowed by ?tag=, ?user=, ?q=
//   /catalog/tags/     every tag with its count
//   /status            the site's metrics (SiteStatus), to this machine only
// each page with ?adult=1 and ?page=N, the forms of MakerForms (/register.html, /maker/) and the
// operator's ModerationPage (/moderate), which take POST too. Anything else is 404, another method
// 405, and a catalogue that cannot be reached 503.
class CatalogSite
{
public:
    struct Response
    {
        Response(int status = 200, QByteArray body = {}, QString problem = {})
            : status(status)
            , body(std::move(body))
            , problem(std::move(problem))
        { }

        int status = 200;
        QByteArray body;
        QString problem; // for the server's error log, when the catalogue failed
        QByteArray contentType = "text/html; charset=utf-8";
        bool privatePage = false; // holds a secret: never kept by a cache or the browser
        QByteArray headers; // more header lines, each ending in CR LF
        // The whole CGI output: headers, an empty line, the page.
        QByteArray cgiOutput() const;
    };

    CatalogSite(QString dataFolder, QString dbUrl);
    ~CatalogSite();

    // Keeps the catalogue open from one request to the next (for a program that serves many);
    // after a failure it is opened afresh and the request tried once more.
    void keepOpen() { m_keep = true; }

    // `body` is what a POST sent.
    Response handle(const QHash<QString, QString> &environment, const QByteArray &body = {});

private:
    Response answer(const QString &path, const QHash<QString, QString> &environment,
                    const QByteArray &body);
    Response status();

    QString m_data;
    QString m_db;
    bool m_keep = false;
    std::unique_ptr<CatalogStore> m_store;
};
