/*
 * Runs each preview read on its own QThread, kept as a Read in m_reads until its thread finishes.
 * Each request gets a rising number, and only the one equal to m_latest reaches progress or
 * loaded. load marks older reads superseded so their reads can end early, and drop also raises
 * m_latest so a read already done is ignored. handOver on the reading thread is matched by
 * takeOver here, after a wait, before a Read is freed.
 */
#include "PreviewLoader.h"

#include "ThreadHandOver.h"

#include <algorithm>
#include <atomic>

#include <QThread>

struct PreviewLoader::Read
{
    quint64 number = 0;
    QString path;
    UprightPicture picture;
    std::unique_ptr<QThread> thread;
    // Set once a newer request or a drop makes the result useless: the read ends early.
    std::atomic<bool> superseded { false };
    int percent = 0; // the reading thread's
};

PreviewLoader::PreviewLoader(QObject *parent)
    : QObject(parent)
{
    // Told on the window's thread, where a newer request may have made it stale. A queued signal
    // leaves the reading thread nothing of the window's to hold.
    connect(
        this, &PreviewLoader::readProgressed, this,
        [this](quint64 number, int percent) {
            if (number == m_latest && m_loading)
                emit progress(percent);
        },
        Qt::QueuedConnection);
}

PreviewLoader::~PreviewLoader()
{
    supersedeReads();
    for (const auto &read : m_reads) {
        // Every thread is waited for, so no reading lambda still uses this loader or its Read once
        // they are destroyed.
        read->thread->wait();
        takeOver(read.get());
    }
}

void PreviewLoader::load(const QString &path, QSize minSize)
{
    supersedeReads();
    auto read = std::make_unique<Read>();
    read->number = ++m_latest;
    read->path = path;
    Read *raw = read.get();
    read->thread.reset(QThread::create([this, raw, minSize] {
        const auto rowsRead = [this, raw](int done, int total) {
            // For example, 50 of 200 rows gives 25; qint64 keeps done times 100 from overflowing,
            // and qMax keeps a total of 0 from dividing by zero.
            const int percent = int(qint64(done) * 100 / qMax(1, total));
            // The same percent is not signalled twice, which keeps the queued signals to at most
            // about one hundred per read.
            if (percent == raw->percent)
                return;
            raw->percent = percent;
            emit readProgressed(raw->number, percent, QPrivateSignal());
        };
        raw->picture = readUprightPicture(
            raw->path, minSize, [raw] { return raw->superseded.load(std::memory_order_relaxed); },
            rowsRead);
        handOver(raw);
    }));
    // Connected before start so the finish cannot be missed; with this as the context, ended runs
    // on the loader's thread.
    connect(read->thread.get(), &QThread::finished, this, [this, raw] { ended(raw); });
    m_loading = true;
    m_path = path;
    read->thread->start();
    m_reads.push_back(std::move(read));
}

void PreviewLoader::drop()
{
    supersedeReads();
    ++m_latest;
    m_loading = false;
    m_path.clear();
}

void PreviewLoader::supersedeReads()
{
    for (const auto &read : m_reads)
        read->superseded = true;
}

void PreviewLoader::ended(Read *read)
{
    read->thread->wait();
    takeOver(read);
    const auto it = std::find_if(m_reads.begin(), m_reads.end(),
                                 [read](const auto &r) { return r.get() == read; });
    if (it == m_reads.end())
        return;
    std::unique_ptr<Read> done = std::move(*it);
    m_reads.erase(it);
    // A superseded or dropped read is removed and freed here, but its picture is never reported.
    if (done->number != m_latest)
        return;
    m_loading = false;
    m_path.clear();
    emit loaded(done->path, done->picture);
}
