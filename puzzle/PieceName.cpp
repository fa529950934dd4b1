/*
 * Names a piece by the first `length` characters of the key's md5string.
 */
#include "PieceName.h"

#include "ZorenDigest.h"

QString pieceName(const QString &key, int length)
{
    return md5string(key).left(length);
}
