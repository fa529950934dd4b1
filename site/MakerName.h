#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// A maker's display name as the register form takes it. Names are told apart by `key`: two names
// that look alike after compatibility normalisation and case folding ("Anna", "ＡＮＮＡ") are the
// same name. Characters that change how text around them reads or that cannot be seen (bidi
// controls, zero-width and other format characters, fillers) are refused, so a name shows as
// what it is.
namespace MakerName {

constexpr int MaxCharacters = 40;

// The name to keep (inner spaces collapsed, trimmed), or nothing with the reason in `error`.
std::optional<QString> check(const QString &typed, QString *error);
// What names are compared by: NFKC, fully case folded, NFKC again.
QString key(const QString &name);
// The name shown for a puzzle whose user id is no issued key.
inline QString guest()
{
    return QStringLiteral("guest");
}

}

// The private key a maker pastes into the program's "User ID" field. The site keeps only its
// SHA-256; an upload's user id is reduced to that hash before anything is stored.
namespace MakerKey {

// 128 random bits from the system's source, as 32 lower-case hexadecimal digits.
QString issue();
// The hash a typed user id is known by (white space around it ignored): 64 hexadecimal digits,
// or empty for an empty id.
QString hash(const QByteArray &typed);

}
