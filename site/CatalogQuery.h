#pragma once

#include "CatalogStore.h"

#include <QByteArrayView>
#include <QString>

// What a visitor asked a catalogue page for: the query string of "/" or "/catalog/...".
// Parsing is forgiving, as for any address typed by hand: unknown keys, pairs that do not decode
// and values out of range are ignored, the last of a repeated key counts, and long texts are cut.
struct CatalogQuery
{
    static constexpr int MaxTextLength = 256; // characters, as an upload's tags are counted
    static constexpr int MaxWords = 8;
    static constexpr int MaxPage = 100000;

    QString tag; // "tag"
    QString user; // "user"
    QString search; // "q": words looked for in tags
    bool adult = false; // "adult=1": adult puzzles are listed too
    int page = 1; // "page", from 1

    static CatalogQuery parse(QByteArrayView queryString);

    // The words of `search`, split at spaces and commas.
    QStringList words() const;
    // Approved puzzles that match the choices.
    CatalogFilter filter() const;
    // The address of `path` carrying these choices; empty ones are left out.
    QString address(const QString &path) const;
};
