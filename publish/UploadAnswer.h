#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Reading the site's answer, apart from the transfer.
namespace UploadAnswer {

// The body of a whole HTTP response: what follows the first empty line. False when the response
// has no complete header, or is shorter than the Content-Length its header announces (the
// connection broke before the end).
inline bool splitBody(QByteArrayView response, QByteArray *body)
{
    const qsizetype end = response.indexOf(QByteArrayView("\r\n\r\n"));
    if (end < 0)
        return false;
    const QByteArrayView payload = response.sliced(end + 4);
    const QList<QByteArray> lines = response.first(end).toByteArray().split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.first(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const qint64 length = line.sliced(colon + 1).trimmed().toLongLong(&ok);
        if (ok && payload.size() < length)
            return false;
    }
    *body = payload.toByteArray();
    return true;
}

// True when the body is a published address: it begins "http://" or "https://" in any letter
// case. The address is the whole body, untrimmed.
inline bool isPublishedAddress(QByteArrayView body)
{
    const auto begins = [body](QByteArrayView scheme) {
        return body.size() >= scheme.size()
            && body.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
    };
    return begins("http://") || begins("https://");
}

// The site's reason for refusing an upload: the rest of the body's first line when the body
// begins "Error:", shown as plain text (control characters as "?", at most 200 characters);
// empty for any other body.
inline QString refusalReason(QByteArrayView body)
{
    constexpr qsizetype MaxShown = 200;
    if (!body.startsWith("Error:"))
        return {};
    QByteArrayView line = body.sliced(6);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line = line.first(end);
    QString reason = QString::fromUtf8(line).trimmed();
    for (QChar &c : reason) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    if (reason.size() > MaxShown)
        reason = reason.left(MaxShown) + QChar(0x2026);
    return reason;
}

}
