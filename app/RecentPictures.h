#pragma once

#include <QStringList>

// The pictures opened last, most recent first, kept in the settings as one line of file URLs
// (their encoding leaves no space in a path, so a space separates them).
namespace RecentPictures {

constexpr int Kept = 8;

// The list with `path` moved or added to the front, at most `Kept` long.
QStringList withOpened(QStringList list, const QString &path);
QStringList fromSetting(const QString &text);
QString toSetting(const QStringList &list);

// The stored list without the files that are gone.
QStringList stored();
// Puts `path` at the front of the stored list.
void remember(const QString &path);

} // namespace RecentPictures
