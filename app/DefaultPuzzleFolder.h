#pragma once

#include <QString>

// Where a puzzle goes when the user has chosen no folder: a folder per picture under the user's
// Pictures folder, "Pictavia/<picture name>/". A folder of that name that holds anything but this
// picture's earlier puzzle is left alone for "<picture name> 2", "<picture name> 3" and so on. A
// note in the folder names the picture its puzzle was made from.
class DefaultPuzzleFolder
{
public:
    // `root` is the folder the per-picture folders go in.
    explicit DefaultPuzzleFolder(const QString &root);

    // <Pictures>/Pictavia; empty when the system names no Pictures folder.
    static QString standardRoot();

    // The folder for the picture, with a trailing "/"; empty when there is none to take.
    QString folderFor(const QString &picturePath) const;
    // Notes in the folder that its puzzle is the picture's; false when the note cannot be written.
    static bool markAsPictures(const QString &folder, const QString &picturePath);

private:
    static bool usableFor(const QString &folder, const QString &picturePath);
    QString m_root;
};
