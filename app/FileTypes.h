#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A kind of file the program accepts, by name and extensions (the Mac type and creator codes are
// kept for completeness; "????" stands for any).
struct FileType
{
    QString name;
    QStringList extensions;
    QString macType;
    QString macCreator;
};

// The program's one file type set: "Any" file. Built once, before the application object.
const QList<FileType> &FileTypesAny();
