#pragma once

#include <QProcess>
#include <QString>

// The site's install component under `prefix`, as an operator installs it; empty when it went
// well, else what the install said.
inline QByteArray installSite(const QString &prefix)
{
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  { QStringLiteral("--install"), QStringLiteral(BUILD_DIR),
                    QStringLiteral("--prefix"), prefix, QStringLiteral("--component"),
                    QStringLiteral("site") });
    if (!install.waitForFinished(60000) || install.exitCode() != 0)
        return "install failed: " + install.readAll();
    return {};
}
