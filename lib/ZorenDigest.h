#pragma once

#include <QByteArray>
#include <QString>

// Digests and colour texts that need no windows: the creator and the command line use them.

// Hexadecimal MD5 digest (32 lower-case digits) of the bytes given.
QString md5string(const QByteArray &bytes);
// Same, of a text's UTF-8 bytes.
QString md5string(const QString &text);

// One colour component (0..255) as two upper-case hexadecimal digits.
QString Hex2(int value);
