/*
 * Hash and hex helpers over QCryptographicHash and QString::arg.
 */
#include "ZorenDigest.h"

#include <QCryptographicHash>

QString md5string(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString md5string(const QString &text)
{
    return md5string(text.toUtf8());
}

QString Hex2(int value)
{
    // Zero-padded to two digits: 10 gives "0A". Values above 255 give more digits.
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}
