#include "MakerName.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>

namespace {

// Characters that draw nothing yet are not format characters: fillers and a joiner.
bool isInvisibleLetter(char32_t c)
{
    return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 || c == 0x034F || c == 0x17B4
        || c == 0x17B5 || c == 0x2800;
}

bool isRefused(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format: // bidi controls, zero-width characters, soft hyphen
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Separator_Space:
        return c != U' '; // other spaces look like one and are not
    default:
        return isInvisibleLetter(c);
    }
}

}

namespace MakerName {

std::optional<QString> check(const QString &typed, QString *error)
{
    // Looked at as typed: collapsing white space first would pass other spaces as plain ones.
    for (const uint c : typed.toUcs4()) {
        if (isRefused(c)) {
            *error = QStringLiteral("A name may not hold invisible or direction-changing "
                                    "characters, nor spaces other than a plain one.");
            return std::nullopt;
        }
    }
    const QString name = typed.simplified();
    if (name.isEmpty()) {
        *error = QStringLiteral("Please choose a name.");
        return std::nullopt;
    }
    if (name.toUcs4().size() > MaxCharacters) {
        *error = QStringLiteral("A name has at most %1 characters.").arg(MaxCharacters);
        return std::nullopt;
    }
    if (key(name) == key(guest())) {
        *error = QStringLiteral("That name stands for puzzles without a maker; please choose "
                                "another.");
        return std::nullopt;
    }
    return name;
}

QString key(const QString &name)
{
    // Qt folds case character by character; upper case first gives the full folding that
    // makes "ß" and "ss" one.
    return name.simplified()
        .normalized(QString::NormalizationForm_KC)
        .toUpper()
        .toCaseFolded()
        .normalized(QString::NormalizationForm_KC);
}

}

namespace MakerKey {

QString issue()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QByteArray bytes(reinterpret_cast<const char *>(words), sizeof words);
    return QString::fromLatin1(bytes.toHex());
}

QString hash(const QByteArray &typed)
{
    const QByteArray key = typed.trimmed();
    if (key.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

}
