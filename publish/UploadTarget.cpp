#include "UploadTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QUrl rootOf(const QUrl &url)
{
    QUrl root;
    root.setScheme(url.scheme());
    root.setHost(url.host());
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

QString userFolder()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() || name.isEmpty() ? QString() : config + QLatin1Char('/') + name;
}

QUrl siteRoot(const QString &programFolder, const QString &userFolder)
{
    // The user's own choice first: the program's folder is often not theirs to write.
    QFile local(QDir(userFolder).filePath(QStringLiteral("local.txt")));
    if (userFolder.isEmpty() || !local.exists())
        local.setFileName(QDir(programFolder).filePath(QStringLiteral("local.txt")));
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

QUrl uploadUrl(const QString &programFolder, const QString &userFolder)
{
    return withPath(siteRoot(programFolder, userFolder), UploadPath);
}

QUrl registerUrl(const QString &programFolder, const QString &userFolder)
{
    return withPath(siteRoot(programFolder, userFolder), RegisterPath);
}

}
