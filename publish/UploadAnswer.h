#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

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

// True when the body is a published address: its first seven characters are "http://" in any
// letter case. The address is the whole body, untrimmed.
inline bool isPublishedAddress(QByteArrayView body)
{
    return body.size() >= 7 && body.first(7).compare("http://", Qt::CaseInsensitive) == 0;
}

}
