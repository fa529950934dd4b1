#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// What every fuzz target shares: the input as Qt bytes, and a folder of its own for the readers
// that take a file.

inline QByteArray inputBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// One temporary folder for the whole run: files are rewritten per input, not created anew. In
// memory where the system has such a folder, since saving syncs each file to its disk.
inline const QTemporaryDir &fuzzFolder()
{
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QStringLiteral("/dev/shm/pictavia-fuzz-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/pictavia-fuzz-XXXXXX"));
    return folder;
}

inline QString writtenInput(const QString &name, const uint8_t *data, size_t size)
{
    const QString path = fuzzFolder().filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    return path;
}

// Readers that consult QCoreApplication (the program's folder, Qt's translations) need one.
inline void makeApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
}
