#include "CatalogSite.h"

#include "CatalogPages.h"
#include "CatalogQuery.h"
#include "CatalogStore.h"

namespace {

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Service Unavailable";
    }
}

}

QByteArray CatalogSite::Response::cgiOutput() const
{
    // The pages run no script and load only this site's images and their own style.
    return "Status: " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Type: text/html; charset=utf-8\r\n"
          "Cache-Control: no-cache\r\n"
          "Content-Security-Policy: default-src 'none'; img-src 'self'; "
          "style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'; "
          "frame-ancestors 'none'\r\n"
          "Referrer-Policy: same-origin\r\n"
        + (status == 405 ? "Allow: GET, HEAD\r\n" : "") + "\r\n" + body;
}

CatalogSite::CatalogSite(QString dataFolder, QString dbUrl)
    : m_data(std::move(dataFolder))
    , m_db(std::move(dbUrl))
{ }

CatalogSite::Response CatalogSite::handle(const QHash<QString, QString> &env) const
{
    const QString method = env.value(QStringLiteral("REQUEST_METHOD"));
    if (method != QLatin1String("GET") && method != QLatin1String("HEAD"))
        return { 405, CatalogPages::notFound().toUtf8(), {} };
    const QString uri = env.value(QStringLiteral("REQUEST_URI"));
    const QString path = uri.left(uri.indexOf(QLatin1Char('?')));
    const bool isList = path == QLatin1String("/") || path == QLatin1String("/catalog/");
    const bool isTags = path == QLatin1String("/catalog/tags/");
    if (!isList && !isTags)
        return { 404, CatalogPages::notFound().toUtf8(), {} };

    const CatalogQuery query
        = CatalogQuery::parse(env.value(QStringLiteral("QUERY_STRING")).toUtf8());
    QString error;
    const std::unique_ptr<CatalogStore> store = CatalogStore::open(m_data, m_db, &error);
    if (!store)
        return { 503, CatalogPages::unavailable().toUtf8(), error };
    if (isTags) {
        const std::vector<TagCount> counts = store->tagCounts(query.adult);
        if (!store->error().isEmpty())
            return { 503, CatalogPages::unavailable().toUtf8(), store->error() };
        return { 200, CatalogPages::tags(query, counts).toUtf8(), {} };
    }
    // One more than a page shows whether there is a next one.
    const std::vector<CatalogRecord> records = store->list(
        query.filter(), (query.page - 1) * CatalogPages::PageSize, CatalogPages::PageSize + 1);
    if (!store->error().isEmpty())
        return { 503, CatalogPages::unavailable().toUtf8(), store->error() };
    return { 200, CatalogPages::listing(path, query, records).toUtf8(), {} };
}
