/*
 * Receives a puzzle upload over CGI: it checks the method, the site's root address and
 * Content-Length, reads exactly that many bytes, parses and checks the form, then hands the upload
 * to an UploadStore. When setCatalogue has been called, the store also gets publish and recover
 * steps from CatalogPublisher. Every outcome is a Response whose cgiOutput is a plain-text CGI
 * reply; success carries the new puzzle page's full address.
 */
#include "SiteReceiver.h"

#include "CatalogPublisher.h"
#include "FormParser.h"
#include "UploadCheck.h"
#include "UploadStore.h"

#include <QDateTime>
#include <QIODevice>
#include <QRegularExpression>

namespace {

SiteReceiver::Response refuse(int status, const QString &reason)
{
    return { status, "Error: " + reason.toUtf8() + '\n' };
}

// Codes not listed, 500 among them, all read as Internal Server Error.
const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Internal Server Error";
    }
}

}

QByteArray SiteReceiver::Response::cgiOutput() const
{
    return "Status: " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n\r\n" + body;
}

SiteReceiver::SiteReceiver(QString dataFolder, qint64 maxBodyBytes, QString publicUrl)
    : m_data(std::move(dataFolder))
    , m_maxBody(maxBodyBytes)
    , m_publicUrl(std::move(publicUrl))
{
    // Trailing slashes are dropped so that the root ends at its last non-slash character before a
    // page path is appended.
    while (m_publicUrl.endsWith(QLatin1Char('/')))
        m_publicUrl.chop(1);
}

bool SiteReceiver::isUsablePublicUrl(const QString &url)
{
    // Accepts http or https, a host of dot-separated labels or a bracketed IPv6 literal, an
    // optional port of up to five digits and an optional path of letters, digits, ".", "_", "~",
    // "-" and "/"; no query or fragment.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "https?://([A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*|\\[[0-9A-Fa-f:.]+\\])(:[0-9]{1,5})?"
        "(/[A-Za-z0-9._~/-]*)?")));
    return url.size() <= 1000 && pattern.match(url).hasMatch();
}

void SiteReceiver::setCatalogue(const QString &dbUrl)
{
    m_catalogue = dbUrl;
}

bool SiteReceiver::isUsableHost(const QString &host)
{
    // Like the URL's host part, but with no scheme or path and an optional trailing dot; 255
    // characters at most.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "([A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*\\.?|\\[[0-9A-Fa-f:.]+\\])(:[0-9]{1,5})?")));
    return host.size() <= 255 && pattern.match(host).hasMatch();
}

SiteReceiver::Response SiteReceiver::handle(const QHash<QString, QString> &env,
                                            QIODevice &input) const
{
    if (env.value(QStringLiteral("REQUEST_METHOD")) != QLatin1String("POST"))
        return refuse(405, QStringLiteral("only POST is accepted"));
    QString root = m_publicUrl;
    // A bad configured address comes from the site's setup, not the request, hence 500 rather than
    // 400.
    if (!root.isEmpty() && !isUsablePublicUrl(root))
        return refuse(500, QStringLiteral("the site's public address is unusable"));
    if (root.isEmpty()) {
        const QString host = env.value(QStringLiteral("HTTP_HOST"));
        if (!isUsableHost(host))
            return refuse(400, QStringLiteral("no usable Host"));
        root = QStringLiteral("http://") + host;
    }

    bool ok = false;
    const QString lengthText = env.value(QStringLiteral("CONTENT_LENGTH"));
    const qint64 length = lengthText.toLongLong(&ok);
    // toLongLong takes a leading plus, so "+12" is refused here, as are negative and non-numeric
    // values.
    if (!ok || length < 0 || lengthText.startsWith(QLatin1Char('+')))
        return refuse(411, QStringLiteral("no usable Content-Length"));
    if (length > m_maxBody)
        return refuse(413, QStringLiteral("the upload is larger than %1 bytes").arg(m_maxBody));

    // Read straight into one buffer of the announced size: the body is held once.
    QByteArray body(length, Qt::Uninitialized);
    qint64 received = 0;
    // A zero-byte read waits up to 30 seconds for more; a read error or that timeout ends the
    // loop, and the short body is refused below.
    while (received < length) {
        const qint64 n = input.read(body.data() + received, length - received);
        if (n < 0 || (n == 0 && !input.waitForReadyRead(30000)))
            break;
        received += n;
    }
    body.truncate(received);
    if (body.size() != length)
        return refuse(400, QStringLiteral("the upload is incomplete"));

    const FormParser::Result form = FormParser::parse(body, UploadCheck::parserRules());
    if (!form.ok())
        return refuse(400, form.error);
    const UploadCheck checked = UploadCheck::check(form.fields);
    if (!checked.ok())
        return refuse(400, checked.error);

    QString error;
    UploadStore store(m_data);
    const UploadStore::Origin origin { QDateTime::currentDateTimeUtc(),
                                       env.value(QStringLiteral("REMOTE_ADDR")).toLatin1() };
    // A catalogue that cannot be reached now may be back in a minute: 503, not a fault of the site.
    bool catalogueUnavailable = false;
    // Without a catalogue the upload is kept with no publish or recover step.
    if (m_catalogue) {
        store.setPublishStep(CatalogPublisher::step(m_data, *m_catalogue, checked.upload, origin,
                                                    &catalogueUnavailable));
        store.setRecoverStep(CatalogPublisher::recover(m_data, *m_catalogue));
    }
    const QString id = store.store(checked.upload, origin, &error);
    if (id.isEmpty())
        return refuse(catalogueUnavailable ? 503 : 500, error);
    return { 200, (root + UploadStore::pagePath(id)).toLatin1() };
}
