/*
 * Sets up the application object: its names and icon at construction, the menu bar and the About
 * and menu-bar hooks handed to ZorenWindow, and, when it opens, the program identity texts stored
 * in the language table under fixed keys.
 */
#include "App.h"

#include "AboutWindow.h"
#include "MenuBar1.h"
#include "ZorenGlobal.h"
#include "ZorenWindow.h"

#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QUrl>

// Under a reserved domain until the product's own site exists: nothing reaches a stranger.
const char *const App::SiteUrl = "https://pictavia.example.org/";
const char *const App::SupportEmail = "support@pictavia.example.org";

App::App(int &argc, char **argv)
    : ZorenApp(argc, argv)
{
    setApplicationName(QStringLiteral("pictavia"));
    setDesktopFileName(QStringLiteral("org.example.pictavia"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/pictavia.png")));
    MenuBar1();
    ZorenWindow::setAboutHandler(&AboutWindow::showAboutWindow);
    ZorenWindow::setMenuBarMaker(&makeMenuBar1Copy);
}

App *App::instance()
{
    // Null when the running application object is not an App, since qobject_cast checks the type.
    return qobject_cast<App *>(QCoreApplication::instance());
}

QString App::pictureArgument(const QString &argument)
{
    if (argument.isEmpty())
        return QString();
    const QUrl url(argument);
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    return QFileInfo(path).absoluteFilePath();
}

void App::Open()
{
    const QString site = QString::fromLatin1(SiteUrl);
    const std::pair<const char *, QString> identity[] = {
        { "Application.ProgramName", QStringLiteral("Pictavia") },
        { "Application.SupportUrl", site },
        { "Application.VendorEmail", QString::fromLatin1(SupportEmail) },
        { "Application.VendorSite", site },
        { "Application.VendorSiteUrl", site },
        { "Application.ProgramUrl", site },
    };
    for (const auto &[key, value] : identity)
        Zoren->Lng(value, QString::fromLatin1(key));
}
