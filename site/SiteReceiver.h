#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>

class QIODevice;

// One request to "/cgi-bin/kv-upload.pl", as the web server hands it to a CGI program: its
// environment and the request body on `input`. The answer's body is the published page's
// address and nothing else, or a line beginning "Error:" (never an address) with a status that
// says why; a refused request stores nothing. The address is `<public URL>/p/<id>/puzzle.htm`
// when the site has a public URL (http or https, maybe with a path: the site behind a reverse
// proxy), else "http://<Host>/p/<id>/puzzle.htm".
//
// A body over `maxBodyBytes` (by its CONTENT_LENGTH) is refused before any of it is read.
class SiteReceiver
{
public:
    static constexpr qint64 DefaultMaxBodyBytes = 64LL * 1024 * 1024;

    struct Response
    {
        int status = 200;
        QByteArray body;
        // The whole CGI output: status and content type headers, an empty line, the body.
        QByteArray cgiOutput() const;
    };

    SiteReceiver(QString dataFolder, qint64 maxBodyBytes = DefaultMaxBodyBytes,
                 QString publicUrl = QString());

    // Records every upload in the catalogue at `dbUrl` (empty: the SQLite file in the data
    // folder) as it is published; an upload the catalogue cannot keep is refused.
    void setCatalogue(const QString &dbUrl);

    Response handle(const QHash<QString, QString> &environment, QIODevice &input) const;

    // Whether a Host header value is a plain "name[:port]" or "[v6][:port]".
    static bool isUsableHost(const QString &host);
    // Whether a public URL is "http(s)://host[:port][/path]" with nothing else.
    static bool isUsablePublicUrl(const QString &url);

private:
    QString m_data;
    qint64 m_maxBody;
    QString m_publicUrl; // without a trailing "/"
    std::optional<QString> m_catalogue;
};
