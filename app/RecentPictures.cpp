/*
 * Keeps the recent-picture list in the user settings as one line of space-separated file URLs;
 * stored reads it back without the files that are gone, and remember writes it back with the new
 * path first.
 */
#include "RecentPictures.h"

#include "ZorenGlobal.h"
#include "ZorenSettings.h"

#include <QFileInfo>
#include <QUrl>

namespace RecentPictures {

namespace {
const QString SettingKey = QStringLiteral("MainWindow.RecentPictures");
}

QStringList withOpened(QStringList list, const QString &path)
{
    // The absolute path makes one file given relatively and absolutely count once. With 8 already
    // kept, prepending makes 9 and the cut drops the oldest.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    list.removeAll(absolute);
    list.prepend(absolute);
    return list.mid(0, Kept);
}

QStringList fromSetting(const QString &text)
{
    QStringList list;
    for (const QString &item : text.split(u' ', Qt::SkipEmptyParts)) {
        // Items that are malformed, not local files or repeated are skipped, so a damaged setting
        // yields a shorter list rather than an error.
        const QUrl url(item, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile() && !list.contains(url.toLocalFile()))
            list << url.toLocalFile();
    }
    return list.mid(0, Kept);
}

QString toSetting(const QStringList &list)
{
    QStringList urls;
    for (const QString &path : list)
        urls << QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    return urls.join(u' ');
}

QStringList stored()
{
    QStringList list = fromSetting(Zoren->UserSettings->Get(SettingKey, QString()).toString());
    list.removeIf([](const QString &path) { return !QFileInfo(path).isFile(); });
    return list;
}

void remember(const QString &path)
{
    Zoren->UserSettings->Set(SettingKey, toSetting(withOpened(stored(), path)));
}

} // namespace RecentPictures
