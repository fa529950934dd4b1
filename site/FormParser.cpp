/*
 * Decodes a form-encoded body into name-value pairs under rules the caller gives, and refuses the
 * whole body at the first problem. parse first counts the pairs. It then walks them from left to
 * right: it decodes each name with decode, checks it against the rules and against the names
 * already seen, and only then decodes its value. refuse builds the failed Result that ends the
 * walk.
 */
#include "FormParser.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// The value of one hexadecimal digit in either case, or -1, which decode treats as a broken
// escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

FormParser::Result refuse(const QString &reason)
{
    return { {}, reason };
}

}

namespace FormParser {

QByteArray decode(QByteArrayView text, bool *ok)
{
    // Never longer than the text; written through a pointer, a byte at a time costs too much.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *to = out.data();
    const char *from = text.data();
    const char *const end = from + text.size();
    *ok = false;
    while (from < end) {
        const char c = *from++;
        if (c == '+') {
            *to++ = ' ';
        } else if (c == '%') {
            // A "%" in the last two bytes, as in "a%4", has no room for two digits.
            if (end - from < 2)
                return {};
            const int high = hexValue(from[0]);
            const int low = hexValue(from[1]);
            if (high < 0 || low < 0)
                return {};
            *to++ = char(high * 16 + low);
            from += 2;
        } else {
            *to++ = c;
        }
    }
    // Each escape turns three bytes into one, so "a%20b" (5 bytes) writes 3 and the rest is cut
    // off.
    out.truncate(to - out.data());
    *ok = true;
    return out;
}

Result parse(QByteArrayView body, const Rules &rules)
{
    // A body carries count('&') + 1 pairs, so with maxFields 8 a body with eight "&" (nine pairs)
    // is refused.
    if (body.count('&') >= rules.maxFields)
        return refuse(QStringLiteral("too many fields"));

    Result result;
    result.fields.reserve(body.count('&') + 1);
    QSet<QByteArray> seen;
    qsizetype start = 0;
    // The "<=" lets the last pair, after the final "&", be read. An empty body or a trailing "&"
    // gives an empty pair, which has no "=" and is refused.
    while (start <= body.size()) {
        qsizetype end = body.indexOf('&', start);
        if (end < 0)
            end = body.size();
        const QByteArrayView pair = body.sliced(start, end - start);
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0)
            return refuse(QStringLiteral("the form is malformed"));
        bool ok = false;
        QByteArray name = decode(pair.first(equals), &ok);
        if (!ok || name.isEmpty())
            return refuse(QStringLiteral("the form is malformed"));
        if (!rules.acceptsName(name)) {
            // Shown to the sender: only a short, printable part of what it sent.
            const QString shown = QString::fromLatin1(name.left(40))
                                      .replace(QRegularExpression(QStringLiteral("[^\\x21-\\x7E]")),
                                               QStringLiteral("?"));
            return refuse(QStringLiteral("unexpected field %1").arg(shown));
        }
        if (seen.contains(name))
            return refuse(QStringLiteral("field %1 given twice").arg(QString::fromLatin1(name)));
        QByteArray value = decode(pair.sliced(equals + 1), &ok);
        if (!ok)
            return refuse(QStringLiteral("the form is malformed"));
        seen.insert(name);
        result.fields.emplace_back(std::move(name), std::move(value));
        start = end + 1;
    }
    return result;
}

}
