#include "MenuBar1.h"

#include "RecentPictures.h"
#include "ZorenWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

struct MenuRow
{
    const char *menu; // the menu an item belongs to; null for a menu of the bar
    const char *name;
    const char *caption;
    QKeySequence::StandardKey shortcut;
};

// The bar in order: menus, then their items; a caption of "-" is a separator.
constexpr MenuRow menuTable[] = {
    { nullptr, "FileMenu", "&File", QKeySequence::UnknownKey },
    { "FileMenu", "RecentMenu", "&Recent Pictures", QKeySequence::UnknownKey },
    { "FileMenu", "UntitledMenu2", "-", QKeySequence::UnknownKey },
    { "FileMenu", "LanguageItem", "Change Language", QKeySequence::UnknownKey },
    { "FileMenu", "FileQuit", "&Quit", QKeySequence::Quit },
    { nullptr, "EditMenu", "&Edit", QKeySequence::UnknownKey },
    { "EditMenu", "EditUndo", "&Undo", QKeySequence::Undo },
    { "EditMenu", "UntitledMenu1", "-", QKeySequence::UnknownKey },
    { "EditMenu", "EditCut", "Cu&t", QKeySequence::Cut },
    { "EditMenu", "EditCopy", "&Copy", QKeySequence::Copy },
    { "EditMenu", "EditPaste", "&Paste", QKeySequence::Paste },
    { "EditMenu", "EditClear", "&Clear", QKeySequence::UnknownKey },
    { "EditMenu", "UntitledMenu0", "-", QKeySequence::UnknownKey },
    { "EditMenu", "EditSelectAll", "Select &All", QKeySequence::SelectAll },
    { nullptr, "HelpMenu", "Help", QKeySequence::UnknownKey },
    { "HelpMenu", "HelpAbout", "About", QKeySequence::HelpContents },
};

// The standard editing commands act on the text field that has the focus; line and multi-line
// fields have the same slots for them.
void editFocused(const QString &item)
{
    QWidget *focus = QApplication::focusWidget();
    if (!qobject_cast<QLineEdit *>(focus) && !qobject_cast<QPlainTextEdit *>(focus))
        return;
    if (item == u"EditClear") {
        // Clear removes the selection only.
        if (auto *line = qobject_cast<QLineEdit *>(focus);
            line && line->hasSelectedText() && !line->isReadOnly())
            line->del();
        else if (auto *text = qobject_cast<QPlainTextEdit *>(focus); text && !text->isReadOnly())
            text->textCursor().removeSelectedText();
        return;
    }
    static const QHash<QString, const char *> slotOf { { QStringLiteral("EditUndo"), "undo" },
                                                       { QStringLiteral("EditCut"), "cut" },
                                                       { QStringLiteral("EditCopy"), "copy" },
                                                       { QStringLiteral("EditPaste"), "paste" },
                                                       { QStringLiteral("EditSelectAll"),
                                                         "selectAll" } };
    if (const char *slot = slotOf.value(item))
        QMetaObject::invokeMethod(focus, slot);
}

std::function<void(const QString &)> &recentPictureOpener()
{
    static std::function<void(const QString &)> opener;
    return opener;
}

// Filled each time the File menu opens, so every bar shows the list as it is now. While a modal
// window is up the picture cannot change under it.
void fillRecentMenu(QMenu *recent)
{
    recent->clear();
    const QStringList pictures = RecentPictures::stored();
    for (int i = 0; i < pictures.size(); ++i) {
        const QString path = pictures[i];
        QString shown = QDir::toNativeSeparators(path);
        // The items carry no name: a path is never looked up in the language table.
        QAction *item = recent->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(shown.replace(u'&', QStringLiteral("&&"))));
        QObject::connect(item, &QAction::triggered, recent, [path] {
            if (recentPictureOpener())
                recentPictureOpener()(path);
        });
    }
    recent->menuAction()->setEnabled(!pictures.isEmpty() && recentPictureOpener()
                                     && !QApplication::activeModalWidget());
}

void quitApplication()
{
    // The windows save their inputs and geometry in their closing sequences; the application's
    // closing step then writes the settings.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

QMenuBar *buildMenuBar()
{
    auto *bar = new QMenuBar;
    bar->setObjectName(QStringLiteral("MenuBar1"));
    for (const MenuRow &row : menuTable) {
        const QString name = QString::fromLatin1(row.name);
        if (!row.menu) {
            QMenu *menu = bar->addMenu(QString::fromUtf8(row.caption));
            menu->setObjectName(name);
            continue;
        }
        auto *menu = bar->findChild<QMenu *>(QString::fromLatin1(row.menu));
        QAction *item = nullptr;
        if (name == u"RecentMenu") {
            QMenu *recent = menu->addMenu(QString::fromUtf8(row.caption));
            recent->setObjectName(name);
            item = recent->menuAction();
            QObject::connect(menu, &QMenu::aboutToShow, recent,
                             [recent] { fillRecentMenu(recent); });
        } else if (qstrcmp(row.caption, "-") == 0) {
            item = menu->addSeparator();
        } else {
            item = menu->addAction(QString::fromUtf8(row.caption));
            if (row.shortcut != QKeySequence::UnknownKey)
                item->setShortcut(QKeySequence(row.shortcut));
        }
        item->setObjectName(name);
        if (name == u"FileQuit") {
            item->setMenuRole(QAction::QuitRole);
            QObject::connect(item, &QAction::triggered, bar, quitApplication);
        } else if (name == u"HelpAbout" || name == u"LanguageItem") {
            QObject::connect(item, &QAction::triggered, bar,
                             [name] { ZorenWindow::dispatchMenuCommand(name); });
        } else if (name.startsWith(u"Edit")) {
            QObject::connect(item, &QAction::triggered, bar, [name] { editFocused(name); });
        }
    }
    return bar;
}

} // namespace

void setRecentPictureOpener(std::function<void(const QString &)> open)
{
    recentPictureOpener() = std::move(open);
}

QMenuBar *makeMenuBar1Copy()
{
    QMenuBar *bar = buildMenuBar();
    bar->setProperty("localizeAs", QStringLiteral("MainWindow"));
    return bar;
}

QMenuBar *MenuBar1()
{
    static QPointer<QMenuBar> bar;
    if (!bar)
        bar = buildMenuBar();
    return bar;
}
