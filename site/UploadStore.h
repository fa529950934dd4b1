#pragma once

#include "UploadCheck.h"

#include <functional>

#include <QDateTime>
#include <QString>

// The community site's files under one data folder:
//   www/                  the document root the web server serves ("register.html", "p/")
//   www/p/<id>/           one folder per published puzzle: "puzzle.htm", the preview, the pieces
//   meta/<id>.ini         the record of that puzzle: catalogue facts, time and sender (not served)
//   staging/<id>/         an upload being written: "puzzle/" with its files, "record.ini"
//
// An upload is written whole into staging/<id>/, every file and folder synced to the disk, and
// only then published: "puzzle/" moves to www/p/<id>/ in one rename, then the record to
// meta/<id>.ini. So the document root never holds a partial puzzle and a record never names a
// puzzle that is not there. On any failure the staging folder is removed and nothing else has
// changed.
//
// A receiver killed part way leaves its staging folder behind. `sweep` (run as uploads come and
// when the site starts) clears those older than `StaleAfterSeconds`: a folder whose puzzle was
// already published gets its record moved into place; any other is removed.
class UploadStore
{
public:
    // Far longer than writing an upload takes once its body has arrived.
    static constexpr qint64 StaleAfterSeconds = 30 * 60;

    // Where and when an upload came from, kept in its record.
    struct Origin
    {
        QDateTime time;
        QByteArray address; // the client's address as the web server saw it
    };

    explicit UploadStore(const QString &dataFolder);
    virtual ~UploadStore() = default;

    // The move that publishes a puzzle, given its id and the rename: it runs the rename with
    // whatever must happen together with it (a catalogue's record) and answers whether all of
    // it succeeded, with `error` set when not.
    using PublishStep = std::function<bool(const QString &id, const std::function<bool()> &rename,
                                           QString *error)>;
    // Without one, publishing is the rename alone.
    void setPublishStep(PublishStep step) { m_publishStep = std::move(step); }

    // Stores the upload under a new random id and answers it; empty with `error` set on failure.
    QString store(const CheckedUpload &upload, const Origin &origin, QString *error);

    // Clears staging folders left older than `StaleAfterSeconds` before `now`.
    void sweep(const QDateTime &now);

    // The path part of a published page's address.
    static QString pagePath(const QString &id);
    QString documentRoot() const;
    // The text of a puzzle's record.
    static QByteArray recordText(const CheckedUpload &upload, const Origin &origin);

protected:
    // The outside effects, one place each: forcing a file or folder to the disk, and a rename.
    virtual bool sync(const QString &path);
    virtual bool move(const QString &from, const QString &to);

private:
    bool stage(const QString &folder, const CheckedUpload &upload, const Origin &origin,
               QString *error);
    bool publish(const QString &id, QString *error);
    // Moves a staged record into meta/; the point where a catalogue learns of the puzzle.
    bool publishRecord(const QString &id);

    QString m_data;
    PublishStep m_publishStep;
};
