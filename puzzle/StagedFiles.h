#pragma once

#include <functional>
#include <memory>

#include <QLockFile>
#include <QString>
#include <QStringList>

// The files of one run written into a folder under temporary names and moved
// into place together at the end, so that a run that fails at any step
// leaves the folder as it was. Temporary names start with `Prefix`; what a
// crashed run left behind is cleared by the next run in the same folder.
class StagedFiles
{
public:
    static constexpr char Prefix[] = ".pictavia-part-";
    static constexpr char LockName[] = ".pictavia-lock";

    // `folder` ends with a path separator.
    explicit StagedFiles(const QString &folder);
    // Removes every staged file not yet moved into place.
    ~StagedFiles();
    StagedFiles(const StagedFiles &) = delete;
    StagedFiles &operator=(const StagedFiles &) = delete;

    // Claims the folder for this run (waiting a while for another run in it
    // to end, unless `stop` says to give up) and removes the temporary files
    // of runs that ended without cleaning up. False when the folder cannot be
    // claimed; see error() and stopped().
    bool claim(const std::function<bool()> &stop = {});

    // The temporary path to write the file `name` to. Files move into place
    // in the order they were staged.
    QString stage(const QString &name);

    // Moves every staged file into place, replacing files of the same name.
    // Checks first that each name is free or a file; false (nothing moved)
    // otherwise.
    bool commit();

    QString error() const { return m_error; }
    // Whether claim() failed because another run holds the folder.
    bool busy() const { return m_busy; }
    // Whether claim() gave up because `stop` said so.
    bool stopped() const { return m_stopped; }

private:
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QStringList m_names;
    QString m_error;
    bool m_busy = false;
    bool m_stopped = false;
};
