/*
 * Reads the beginning of a folder's puzzle.htm and pulls out, by regular expressions, the piece
 * names, their extension and the preview image, to list the files an earlier puzzle consists of.
 * Only the first HeadBytes are read and searched, and the page counts as a puzzle only when both
 * attributes are found and the names split evenly.
 */
#include "EarlierPuzzle.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The page's table and preview row come long before its compressed script.
constexpr qint64 HeadBytes = 256 * 1024;

QString captured(const QString &head, const QString &pattern)
{
    const QRegularExpressionMatch m = QRegularExpression(pattern).match(head);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

EarlierPuzzle::EarlierPuzzle(const QString &folder, int nameLength)
{
    QFile page(folder + QStringLiteral("puzzle.htm"));
    if (nameLength < 1 || !page.open(QIODevice::ReadOnly))
        return;
    const QString head = QString::fromUtf8(page.read(HeadBytes));
    const QString names = captured(head, QStringLiteral("data-pieces=\"([0-9a-f]+)\""));
    const QString ext = captured(head, QStringLiteral("data-ext=\"([A-Za-z0-9]+)\""));
    // For example, 12 hex characters with a name length of 6 make two pieces, while 13 characters
    // reject the page.
    if (names.isEmpty() || ext.isEmpty() || names.size() % nameLength != 0)
        return;
    m_found = true;
    m_files.insert(QStringLiteral("puzzle.htm"));
    // Only a plain file name beside the page counts as its preview.
    const QString preview
        = captured(head, QStringLiteral("<img src=\"([^\"/\\\\]+)\" alt=\"Original image\""));
    // The pattern already excludes slashes and backslashes; "." and ".." are refused too, so only
    // a file inside the folder can be listed.
    if (!preview.isEmpty() && preview != u"." && preview != u"..")
        m_files.insert(preview);
    for (qsizetype at = 0; at < names.size(); at += nameLength) {
        const QString piece = names.mid(at, nameLength) + u'.' + ext;
        m_pieces << piece;
        m_files.insert(piece);
    }
}
