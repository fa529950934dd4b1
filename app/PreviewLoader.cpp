#include "PreviewLoader.h"

#include <algorithm>

#include <QThread>

struct PreviewLoader::Read
{
    quint64 number = 0;
    QString path;
    UprightPicture picture;
    std::unique_ptr<QThread> thread;
};

PreviewLoader::PreviewLoader(QObject *parent)
    : QObject(parent)
{ }

PreviewLoader::~PreviewLoader()
{
    for (const auto &read : m_reads)
        read->thread->wait();
}

void PreviewLoader::load(const QString &path, QSize minSize)
{
    auto read = std::make_unique<Read>();
    read->number = ++m_latest;
    read->path = path;
    Read *raw = read.get();
    read->thread.reset(
        QThread::create([raw, minSize] { raw->picture = readUprightPicture(raw->path, minSize); }));
    connect(read->thread.get(), &QThread::finished, this, [this, raw] { ended(raw); });
    m_loading = true;
    m_path = path;
    read->thread->start();
    m_reads.push_back(std::move(read));
}

void PreviewLoader::drop()
{
    ++m_latest;
    m_loading = false;
    m_path.clear();
}

void PreviewLoader::ended(Read *read)
{
    read->thread->wait();
    const auto it = std::find_if(m_reads.begin(), m_reads.end(),
                                 [read](const auto &r) { return r.get() == read; });
    if (it == m_reads.end())
        return;
    std::unique_ptr<Read> done = std::move(*it);
    m_reads.erase(it);
    if (done->number != m_latest)
        return;
    m_loading = false;
    m_path.clear();
    emit loaded(done->path, done->picture);
}
