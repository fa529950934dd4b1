/*
 * Picks a folder for a picture's puzzle under a root: the picture's base name, then that name with
 * 2, 3 and so on up to 999, taking the first that is absent, empty or holds a note naming the same
 * picture. After a run the note records the picture's absolute path, so that picture finds its
 * folder again.
 */
#include "DefaultPuzzleFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString NoteName = QStringLiteral(".pictavia-picture");
constexpr int MostNumbers = 999;

QString absolutePicture(const QString &picturePath)
{
    return QFileInfo(picturePath).absoluteFilePath();
}

} // namespace

DefaultPuzzleFolder::DefaultPuzzleFolder(const QString &root)
    : m_root(root)
{ }

QString DefaultPuzzleFolder::standardRoot()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QString() : pictures + QStringLiteral("/Pictavia");
}

QString DefaultPuzzleFolder::folderFor(const QString &picturePath) const
{
    if (m_root.isEmpty())
        return {};
    // completeBaseName drops only the last extension: "a.tar.jpg" gives "a.tar".
    QString name = QFileInfo(picturePath).completeBaseName().trimmed();
    // "." or ".." would name the folder above.
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("Puzzle");
    for (int number = 1; number <= MostNumbers; ++number) {
        const QString folder
            = m_root + u'/' + (number == 1 ? name : QStringLiteral("%1 %2").arg(name).arg(number));
        if (usableFor(folder, picturePath))
            return folder + u'/';
    }
    // All 999 names are taken: empty, as with no root.
    return {};
}

// A new or empty folder, or one whose puzzle was made from this picture.
bool DefaultPuzzleFolder::usableFor(const QString &folder, const QString &picturePath)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return true;
    if (!info.isDir())
        return false;
    const QDir dir(folder);
    if (dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return true;
    QFile note(dir.filePath(NoteName));
    if (!note.open(QIODevice::ReadOnly))
        return false;
    // The note is trimmed before comparing, so the newline that markAsPictures writes after the
    // path still matches.
    return QString::fromUtf8(note.readAll()).trimmed() == absolutePicture(picturePath);
}

bool DefaultPuzzleFolder::markAsPictures(const QString &folder, const QString &picturePath)
{
    QSaveFile note(QDir(folder).filePath(NoteName));
    if (!note.open(QIODevice::WriteOnly))
        return false;
    note.write(absolutePicture(picturePath).toUtf8() + '\n');
    // QSaveFile replaces the note only on commit, so a failed write leaves any earlier note whole.
    return note.commit();
}
