#pragma once

#include "UploadCheck.h"

#include <functional>

#include <QDateTime>
#include <QFileInfo>
#include <QString>

// The community site's files under one data folder:
//   www/                  the document root the web server serves ("register.html", "p/")
//   www/p/<id>/           one folder per published puzzle: "puzzle.htm", the preview, the pieces
//   meta/<id>.ini         the record of that puzzle: catalogue facts, time and sender (not served)
//   staging/<id>/         an upload being written: "puzzle/" with its files, "record.ini"
//
// An upload is written whole into staging/<id>/, every file and folder synced to the disk, and
// only then published: "puzzle/" moves to www/p/<id>/ in one rename, then the record to
// meta/<id>.ini, both inside the publish step (the catalogue's transaction, committed after
// them). So the document root never holds a partial puzzle, a record never names a puzzle that
// is not there, and the catalogue keeps no row for a puzzle whose files failed. On any failure
// both renames are undone, the staging folder is removed and nothing else has changed.
//
// The receiver holds a lock on its staging folder while it works, which the system lets go when
// the receiver dies. A receiver killed part way leaves its staging folder behind, unlocked.
// `sweep` (run as uploads come and when the site starts) finishes those at once: a folder whose
// puzzle was already published gets its record moved into place and the recover step run;
// any other is removed. A folder its receiver has not claimed yet (it writes "claimed" once it
// holds the lock), or one left by a version without the lock, waits for `StaleAfterSeconds`.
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
    // What makes sure the catalogue knows a puzzle whose receiver was stopped part way through
    // publishing it; run by `sweep` once the puzzle's record is in meta/.
    using RecoverStep = std::function<void(const QString &id)>;
    void setRecoverStep(RecoverStep step) { m_recoverStep = std::move(step); }

    // Stores the upload under a new random id and answers it; empty with `error` set on failure.
    QString store(const CheckedUpload &upload, const Origin &origin, QString *error);

    // Finishes or clears the staging folders of receivers that are gone (and of old ones left
    // older than `StaleAfterSeconds` before `now`).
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
    // Takes a published puzzle and its record off the site again, back into its staging folder.
    void unpublish(const QString &id);
    // Whether a staging folder's receiver is gone, so that the folder may be finished or removed.
    bool abandoned(const QFileInfo &folder, const QDateTime &limit) const;

    QString m_data;
    PublishStep m_publishStep;
    RecoverStep m_recoverStep;
};
