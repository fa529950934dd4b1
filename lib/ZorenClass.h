#pragma once

#include "ZorenLanguage.h"
#include "ZorenSettings.h"

#include <memory>

#include <QByteArrayView>
#include <QString>

class QAction;
class QWidget;

// The application library's shared services: the per-user settings, the language table and every
// interface text (Lng).
//
// Lifetime: the application object creates one instance when it opens (with an empty settings
// name), keeps it in a std::unique_ptr and points the global Zoren (ZorenGlobal.h) at it before
// any window opens. When the application closes it calls close(), which writes the settings file
// (the only time settings reach the disk), and then destroys the object; the destructor clears
// Zoren when it points at this instance.
class ZorenClass
{
public:
    // Reads the settings file of that name from the per-user preferences folder (an empty name
    // selects the executable's name plus ".ini") and the language file named in it under
    // "Language" ("lang/default.lng" when there is none).
    explicit ZorenClass(const QString &settingsName = QString());
    virtual ~ZorenClass();
    ZorenClass(const ZorenClass &) = delete;
    ZorenClass &operator=(const ZorenClass &) = delete;

    // Stores the language file in use under "Language" and writes the settings file.
    void close();
    // The language file's text for the key, or the default. Line breaks in the default are
    // written "\n" for the lookup; every "\n" or "\N" of the answer becomes "\r\n".
    QString Lng(const QString &defaultText, const QString &key);
    // Lng for a text a widget shows (a message, a label): line breaks as a bare "\n".
    QString shownText(const QString &defaultText, const QString &key);
    // Both return the text unchanged unless needConvert is set.
    QString input(const QString &text) const;
    QString output(const QString &text) const;
    // Lets the user pick a ".lng" file from the "lang" folder beside the program and loads it.
    void changeLanguageDialog(bool showRestartNotice);

    // Gives a window the texts of the current language: title, help text, the menus of its menu
    // bar and its controls, each looked up under the window's name, the control's kind and name,
    // with the text shown now as the default. Line breaks show as line breaks.
    void Localize(QWidget *window, const QString &name);
    // The same for one menu item (or a menu's action) and everything below it.
    void LocalizeMenu(QAction *item, const QString &key);

    // Window and control geometry under name + ".Pos" as "left,top,width,height". A stored size
    // never makes a window smaller than its layout; a window whose stored position lies on no
    // connected screen is brought back onto one. A control takes the stored size as it is.
    void LoadWinPos(QWidget *window, const QString &name);
    void SaveWinPos(QWidget *window, const QString &name);
    void LoadControlPos(QWidget *control, const QString &name);
    void SaveControlPos(QWidget *control, const QString &name);

    // The folder of the language files: "lang" beside the program, or, for an installed
    // program, the shared data folder that the installation put them in ("share/pictavia/lang"
    // beside the program's "bin"). An empty program folder means this program's.
    static QString languageFolder(const QString &programFolder = QString());

    // The text of bytes in Windows code page 1251.
    static QString decodeCp1251(QByteArrayView bytes);

    std::unique_ptr<ZorenLanguage> Lang;
    bool needConvert = false;
    std::unique_ptr<ZorenSettings> UserSettings;

protected:
    // The open-file dialog of changeLanguageDialog: answers the chosen file's path, or an empty
    // text when the user cancels.
    virtual QString chooseLanguageFile(const QString &startFolder, const QString &title,
                                       const QString &filter);
    // The message box of the restart notice.
    virtual void showMessage(const QString &text);
};
