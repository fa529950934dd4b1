/*
 * Answers one CGI request for the catalogue. `handle` checks the path and method, then `answer`
 * opens the store when none is kept and sends the path to the maker forms, the moderation page, or
 * the list and tag pages. `Response::cgiOutput` writes the status line, the headers and the body.
 * The store connection is kept in m_store across requests only while m_keep is set and the store
 * has not stalled; a 503 on a kept connection is retried once on a fresh one. `status` serves
 * metrics to local clients, using the same store.
 */
#include "CatalogSite.h"

#include "CatalogPages.h"
#include "CatalogQuery.h"
#include "CatalogStore.h"
#include "MakerForms.h"
#include "ModerationPage.h"
#include "SiteStatus.h"

namespace {

// Any code not listed falls to "Service Unavailable", which is also the 503 this file returns.
const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Service Unavailable";
    }
}

}

// A private page gets no-store, so nothing of it is kept; every other page gets no-cache, so
// caches must ask again before reusing it.
QByteArray CatalogSite::Response::cgiOutput() const
{
    // The pages run no script and load only this site's images and their own style.
    return "Status: " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Type: " + contentType + "\r\n"
        + (privatePage ? "Cache-Control: no-store\r\n" : "Cache-Control: no-cache\r\n")
        + "Content-Security-Policy: default-src 'none'; img-src 'self'; "
          "style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; "
          "frame-ancestors 'none'\r\n"
          "Referrer-Policy: same-origin\r\n"
        + headers + "\r\n" + body;
}

CatalogSite::CatalogSite(QString dataFolder, QString dbUrl)
    : m_data(std::move(dataFolder))
    , m_db(std::move(dbUrl))
{ }

CatalogSite::~CatalogSite() = default;

CatalogSite::Response CatalogSite::handle(const QHash<QString, QString> &env,
                                          const QByteArray &body)
{
    const QString method = env.value(QStringLiteral("REQUEST_METHOD"));
    const QString uri = env.value(QStringLiteral("REQUEST_URI"));
    // Without a '?', indexOf gives -1 and left(-1) gives the whole uri.
    const QString path = uri.left(uri.indexOf(QLatin1Char('?')));
    // Other clients asking for /status fall through to the method and path checks and get a 404.
    if (path == QLatin1String("/status") && SiteStatus::isLocalClient(env))
        return status();
    const bool isForm = path == QLatin1String("/register.html") || path == QLatin1String("/maker/")
        || path == QLatin1String("/moderate");
    if (method != QLatin1String("GET") && method != QLatin1String("HEAD")
        && !(isForm && method == QLatin1String("POST"))) {
        // The 405 answer reuses the not-found page as its body, with an Allow header that names
        // POST only for form paths.
        Response refused { 405, CatalogPages::notFound().toUtf8(), {} };
        refused.headers = isForm ? "Allow: GET, HEAD, POST\r\n" : "Allow: GET, HEAD\r\n";
        return refused;
    }
    if (!isForm && path != QLatin1String("/") && path != QLatin1String("/catalog/")
        && path != QLatin1String("/catalog/tags/"))
        return { 404, CatalogPages::notFound().toUtf8(), {} };

    // Only a connection kept from an earlier request is retried; a fresh one that has just failed
    // would most likely fail again.
    const bool wasOpen = m_store != nullptr;
    Response response = answer(path, env, body);
    // A kept connection may have gone stale (the database restarted): once more, afresh. Not
    // when the database did not answer in time: the visitor has waited long enough.
    const bool stalled = m_store && m_store->stalled();
    if (response.status == 503 && wasOpen && !stalled) {
        m_store.reset();
        response = answer(path, env, body);
    }
    // What a form's answer shows (a key, a maker's puzzles) stays out of caches and history.
    if (method == QLatin1String("POST"))
        response.privatePage = true;
    // Closed after every request unless connections are kept, and a stalled one is never kept.
    if (!m_keep || (m_store && m_store->stalled()))
        m_store.reset();
    return response;
}

CatalogSite::Response CatalogSite::status()
{
    QString error;
    if (!m_store)
        m_store = CatalogStore::open(m_data, m_db, &error);
    // The error from opening, if any, goes with the response; the metrics are built even when no
    // store could be opened.
    Response response { 200, SiteStatus::metrics(m_data, m_store.get()), error };
    response.contentType = "text/plain; version=0.0.4; charset=utf-8";
    // A failed count means the connection is no use: opened afresh next time.
    if (!m_keep || (m_store && !m_store->error().isEmpty())) {
        if (m_store && !m_store->error().isEmpty())
            response.problem = m_store->error();
        m_store.reset();
    }
    return response;
}

CatalogSite::Response CatalogSite::answer(const QString &path, const QHash<QString, QString> &env,
                                          const QByteArray &body)
{
    if (!m_store) {
        QString error;
        m_store = CatalogStore::open(m_data, m_db, &error);
        if (!m_store)
            return { 503, CatalogPages::unavailable().toUtf8(), error };
    }
    if (path == QLatin1String("/register.html"))
        return MakerForms(*m_store, m_data).registerPage(env, body);
    if (path == QLatin1String("/maker/"))
        return MakerForms(*m_store, m_data).makerPage(env, body);
    if (path == QLatin1String("/moderate"))
        return ModerationPage(*m_store, m_data).handle(env, body);
    const CatalogQuery query
        = CatalogQuery::parse(env.value(QStringLiteral("QUERY_STRING")).toUtf8());
    if (path == QLatin1String("/catalog/tags/")) {
        // Failure is reported through `error()` rather than the return value, so it is checked
        // after the call.
        const std::vector<TagCount> counts = m_store->tagCounts(query.adult);
        if (!m_store->error().isEmpty())
            return { 503, CatalogPages::unavailable().toUtf8(), m_store->error() };
        return { 200, CatalogPages::tags(query, counts).toUtf8(), {} };
    }
    // One more than a page shows whether there is a next one.
    const std::vector<CatalogRecord> records = m_store->list(
        query.filter(), (query.page - 1) * CatalogPages::PageSize, CatalogPages::PageSize + 1);
    if (!m_store->error().isEmpty())
        return { 503, CatalogPages::unavailable().toUtf8(), m_store->error() };
    return { 200, CatalogPages::listing(path, query, records).toUtf8(), {} };
}
