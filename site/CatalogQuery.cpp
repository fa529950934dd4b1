/*
 * Turns a raw query string into a CatalogQuery and back again. `parse` splits the string at '&',
 * decodes each value with `decodePart`, cuts it with `leftCharacters` and stores it under its key.
 * `words` and `filter` turn the result into what the store looks up. `address` writes the
 * non-default choices back out as a percent-encoded query string for links.
 */
#include "CatalogQuery.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// "%XY" and "+" decoded (user ids are kept exactly as typed); nothing when an escape is broken.
std::optional<QString> decodePart(QByteArrayView part)
{
    // Plus becomes a space before percent decoding, so an encoded "%2B" still decodes to a literal
    // plus sign.
    QByteArray bytes = part.toByteArray().replace('+', ' ');
    // Every '%' must be followed by two hexadecimal digits; "a%2" or "%zz" rejects the whole value
    // rather than passing the broken escape through.
    for (qsizetype i = bytes.indexOf('%'); i >= 0; i = bytes.indexOf('%', i + 1)) {
        if (i + 2 >= bytes.size() || !isxdigit(static_cast<unsigned char>(bytes[i + 1]))
            || !isxdigit(static_cast<unsigned char>(bytes[i + 2])))
            return std::nullopt;
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

// The first `count` characters (code points, as uploads count them) of `text`: a surrogate pair
// is one character and never cut in half.
QString leftCharacters(const QString &text, int count)
{
    qsizetype units = 0;
    // With a count of 2, an emoji (two units) followed by "ab" gives 3 units. A high surrogate at
    // the very end counts as one unit.
    for (int characters = 0; units < text.size() && characters < count; ++characters)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

}

CatalogQuery CatalogQuery::parse(QByteArrayView queryString)
{
    CatalogQuery query;
    for (const QByteArrayView pair : queryString.toByteArray().split('&')) {
        const qsizetype equals = pair.indexOf('=');
        // Pairs with no '=' or with an empty key are skipped, so a bare "adult" does not turn
        // adult puzzles on.
        if (equals <= 0)
            continue;
        const QByteArrayView key = pair.first(equals);
        const std::optional<QString> value = decodePart(pair.sliced(equals + 1));
        if (!value)
            continue;
        // The cut comes before `simplified`, so leading spaces count against the length.
        const QString text = leftCharacters(*value, MaxTextLength);
        if (key == "tag")
            query.tag = text.simplified();
        else if (key == "user")
            query.user = text;
        else if (key == "q")
            query.search = text.simplified();
        else if (key == "adult")
            query.adult = text == QLatin1String("1");
        else if (key == "page") {
            bool ok = false;
            const int page = text.toInt(&ok);
            // An out-of-range or non-numeric page keeps the value held so far, which starts at 1.
            if (ok && page >= 1 && page <= MaxPage)
                query.page = page;
        }
    }
    return query;
}

QStringList CatalogQuery::words() const
{
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    // "cat, dog  bird" gives three words; only the first MaxWords are kept.
    return search.split(separators, Qt::SkipEmptyParts).mid(0, MaxWords);
}

CatalogFilter CatalogQuery::filter() const
{
    CatalogFilter filter;
    // Always approved, whatever the query says, so no query string can list pending, rejected or
    // unlisted puzzles.
    filter.status = CatalogRecord::Status::Approved;
    filter.tag = tag;
    filter.makerName = user;
    filter.words = words();
    filter.includeAdult = adult;
    return filter;
}

QString CatalogQuery::address(const QString &path) const
{
    QStringList pairs;
    const auto add = [&](const char *key, const QString &value) {
        if (!value.isEmpty())
            pairs << QLatin1String(key) + QLatin1Char('=')
                    + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    add("tag", tag);
    add("user", user);
    add("q", search);
    if (adult)
        add("adult", QStringLiteral("1"));
    if (page > 1)
        add("page", QString::number(page));
    // Tag "a b" on "/catalog/" at page 2 gives "/catalog/?tag=a%20b&page=2".
    return pairs.isEmpty() ? path : path + QLatin1Char('?') + pairs.join(QLatin1Char('&'));
}
