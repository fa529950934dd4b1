#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// One published puzzle as the catalogue knows it. Texts are as the user typed them; the catalogue
// compares tags by `tagKey` (trimmed, inner spaces collapsed, case folded).
struct CatalogRecord
{
    // Pending: asked for the catalogue, waiting for the operator. Approved: listed. Rejected: the
    // operator said no. Unlisted: not asked for the catalogue. Only approved puzzles are listed;
    // every puzzle stays playable at its address until it is deleted.
    enum class Status { Pending, Approved, Rejected, Unlisted };

    QString id; // 16 lower-case hexadecimal digits, the folder name under p/
    // The SHA-256 of the user id it was uploaded with (MakerKey::hash), empty without one.
    QString makerKey;
    // The maker's name when that user id is a key the site issued; empty for a guest.
    QString makerName;
    QStringList tags; // as typed, trimmed, each once (by key), in the user's order
    QString pictureId;
    int across = 0;
    int down = 0;
    QString preview; // the preview's file name in the puzzle's folder
    bool adult = false;
    Status status = Status::Pending;
    QDateTime uploaded; // UTC, millisecond precision
    QString client; // the uploader's address, when known

    // "a, b ,A,, c" gives "a", "b", "c": split at commas, trimmed, empty ones and repeats (by
    // key) dropped.
    static QStringList splitTags(const QString &typed);
    static QString tagKey(const QString &tag);
    static bool isId(const QString &text);

    static QString statusName(Status status);
    static bool statusFromName(const QString &name, Status *status);

    QString pagePath() const { return QStringLiteral("/p/%1/puzzle.htm").arg(id); }
    QString previewPath() const { return QStringLiteral("/p/%1/%2").arg(id, preview); }
};
