/*
 * Works out where uploads go. An optional local.txt in the program folder overrides the built-in
 * site, and an unusable line falls back to the test server; fixed paths are then appended. rootOf
 * keeps only the scheme, host, port and path, and strips trailing slashes, so withPath's leading
 * "/" never doubles one.
 */
#include "UploadTarget.h"

#include <QDir>
#include <QFile>

namespace {

QUrl rootOf(const QUrl &url)
{
    QUrl root;
    root.setScheme(url.scheme());
    root.setHost(url.host());
    // A URL without a port gives -1, which leaves the root without one.
    root.setPort(url.port());
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    root.setPath(path);
    return root;
}

QUrl withPath(QUrl root, const char *path)
{
    root.setPath(root.path() + QString::fromLatin1(path));
    return root;
}

}

namespace UploadTarget {

QUrl siteRoot(const QString &programFolder)
{
    QFile local(QDir(programFolder).filePath(QStringLiteral("local.txt")));
    // A file that exists but cannot be read leaves the line empty and so selects the test server.
    if (!local.exists())
        return QUrl(QString::fromLatin1(CommunitySite));

    QString line;
    if (local.open(QIODevice::ReadOnly))
        line = QString::fromUtf8(local.readLine(4096)).trimmed();
    if (!line.isEmpty() && !line.contains(QStringLiteral("://")))
        line.prepend(QStringLiteral("http://"));
    const QUrl url(line, QUrl::StrictMode);
    const bool web
        = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (url.isValid() && web && !url.host().isEmpty())
        return rootOf(url);
    return QUrl(QString::fromLatin1(TestServer));
}

QUrl uploadUrl(const QString &programFolder)
{
    return withPath(siteRoot(programFolder), UploadPath);
}

QUrl registerUrl(const QString &programFolder)
{
    return withPath(siteRoot(programFolder), RegisterPath);
}

}
