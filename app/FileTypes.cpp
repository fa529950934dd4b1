/*
 * Returns one "Any" type with the .jpg extension, built on first call and kept for the program's
 * life.
 */
#include "FileTypes.h"

const QList<FileType> &FileTypesAny()
{
    static const QList<FileType> types { { QStringLiteral("Any"),
                                           { QStringLiteral(".jpg") },
                                           QStringLiteral("????"),
                                           QStringLiteral("????") } };
    return types;
}
