/*
 * Helpers behind CatalogRecord: splitting typed tags and comparing them by key, checking ids, and
 * mapping between Status values and their names. The status names sit in one table that is read in
 * both directions.
 */
#include "CatalogRecord.h"

#include <QRegularExpression>
#include <QSet>

QStringList CatalogRecord::splitTags(const QString &typed)
{
    QStringList tags;
    QSet<QString> keys;
    for (const QString &part : typed.split(QLatin1Char(','))) {
        const QString tag = part.simplified();
        const QString key = tagKey(tag);
        // Repeats are found by key, and the first spelling is the one kept: "Cat, cat" gives
        // "Cat".
        if (key.isEmpty() || keys.contains(key))
            continue;
        keys.insert(key);
        tags << tag;
    }
    return tags;
}

QString CatalogRecord::tagKey(const QString &tag)
{
    return tag.simplified().toCaseFolded();
}

bool CatalogRecord::isId(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{16}")));
    // Anchored, so the text must be exactly 16 digits; upper-case letters do not match.
    return pattern.match(text).hasMatch();
}

namespace {
struct StatusName
{
    CatalogRecord::Status status;
    const char *name;
};
constexpr StatusName StatusNames[] = {
    { CatalogRecord::Status::Pending, "pending" },
    { CatalogRecord::Status::Approved, "approved" },
    { CatalogRecord::Status::Rejected, "rejected" },
    { CatalogRecord::Status::Unlisted, "unlisted" },
};
}

QString CatalogRecord::statusName(Status status)
{
    for (const StatusName &entry : StatusNames) {
        if (entry.status == status)
            return QString::fromLatin1(entry.name);
    }
    // Empty for a value that is not in the table.
    return {};
}

// On false `*status` is left untouched; names match case-sensitively.
bool CatalogRecord::statusFromName(const QString &name, Status *status)
{
    for (const StatusName &entry : StatusNames) {
        if (name == QLatin1String(entry.name)) {
            *status = entry.status;
            return true;
        }
    }
    return false;
}
