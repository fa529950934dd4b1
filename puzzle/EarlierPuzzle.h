#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The puzzle that a folder already holds, as its page "puzzle.htm" lists it: the page, its
// preview and its pieces. A folder without such a page (none, or a file of that name that is not
// a puzzle page) holds no earlier puzzle, and every file in it is the user's own.
class EarlierPuzzle
{
public:
    // `folder` ends with a path separator; piece names are `nameLength` characters long.
    EarlierPuzzle(const QString &folder, int nameLength);

    bool found() const { return m_found; }
    // Every file name the earlier puzzle consists of, the page included.
    const QSet<QString> &files() const { return m_files; }
    // Its piece file names, in the page's order.
    const QStringList &pieces() const { return m_pieces; }

private:
    bool m_found = false;
    QSet<QString> m_files;
    QStringList m_pieces;
};
