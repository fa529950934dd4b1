#pragma once

#include "ConfigHome.h"
#include "ZorenClass.h"
#include "ZorenGlobal.h"

#include <memory>

#include <QDir>

// A services object over a private preferences folder, as the application makes it when it opens:
// Zoren points at it while the fixture lives. The user's Pictures folder is "Pictures" in the
// temporary folder, so that no window test writes into the real one. The language file holds the
// text given (empty: no entries); the settings file may hold lines written by an earlier run.
class ServicesFixture
{
public:
    explicit ServicesFixture(const QByteArray &language = QByteArray(),
                             const QByteArray &earlierSettings = QByteArray())
    {
        languagePath = home.path(QStringLiteral("test.lng"));
        ConfigHome::writeFile(languagePath, language);
        QDir().mkpath(home.folder());
        ConfigHome::writeFile(home.folder() + QStringLiteral("/user-dirs.dirs"),
                              "XDG_PICTURES_DIR=\"" + QFile::encodeName(pictures()) + "\"\n");
        ConfigHome::writeFile(
            settingsPath(), "[common]\nlanguage=" + languagePath.toUtf8() + "\n" + earlierSettings);
        services = std::make_unique<ZorenClass>(QStringLiteral("fixture.ini"));
        Zoren = services.get();
    }
    ~ServicesFixture()
    {
        services.reset();
        Zoren = nullptr;
    }
    ServicesFixture(const ServicesFixture &) = delete;
    ServicesFixture &operator=(const ServicesFixture &) = delete;

    QString pictures() const { return home.path(QStringLiteral("Pictures")); }
    QString settingsPath() const { return home.folder() + QStringLiteral("/fixture.ini"); }
    QString setting(const QString &key) const
    {
        return services->UserSettings->Get(key, QStringLiteral("<none>")).toString();
    }

    ConfigHome home;
    QString languagePath;
    std::unique_ptr<ZorenClass> services;
};
