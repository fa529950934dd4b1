#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

// Every folder and file under `root`, each file with the digest of its contents: what a run that
// ends without a puzzle must leave as it found it.
inline QStringList folderTree(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = QDir(root).relativeFilePath(info.filePath());
        if (info.isFile()) {
            QFile file(info.filePath());
            if (file.open(QIODevice::ReadOnly))
                line += QLatin1Char(' ')
                    + QString::fromLatin1(
                            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                .toHex());
        }
        out << line;
    }
    out.sort();
    return out;
}
