#pragma once

#include "UprightPicture.h"

#include <list>
#include <memory>

#include <QObject>
#include <QSize>
#include <QString>

class QThread;

// Reads a picture for the preview off the window's thread: decoded and reduced, upright, as
// `readUprightPicture` gives it. A newer request supersedes an older one, whose read is told to
// stop and whose result is dropped.
class PreviewLoader : public QObject
{
    Q_OBJECT

public:
    explicit PreviewLoader(QObject *parent = nullptr);
    // Stops the reads still going and waits for them; their results are dropped.
    ~PreviewLoader() override;

    // Starts reading `path`, reduced no further than `minSize`; `loaded` follows.
    void load(const QString &path, QSize minSize);
    // Drops the read going, if any: no `loaded` comes for it.
    void drop();
    bool isLoading() const { return m_loading; }
    // Whether a read, wanted or dropped, still runs on its thread.
    bool hasReadsRunning() const { return !m_reads.empty(); }
    // The path being read; empty when none is.
    QString loadingPath() const { return m_loading ? m_path : QString(); }

signals:
    // The picture of the latest request; a null image when it cannot be read.
    void loaded(const QString &path, const UprightPicture &picture);
    // How far the read of the latest request is, 0 to 100, for files read row by row; at most
    // once per percent.
    void progress(int percent);
    // The reading thread's own progress, numbered by its request.
    void readProgressed(quint64 number, int percent, QPrivateSignal);

private:
    struct Read;
    void ended(Read *read);
    void supersedeReads();

    std::list<std::unique_ptr<Read>> m_reads;
    quint64 m_latest = 0;
    bool m_loading = false;
    QString m_path;
};
