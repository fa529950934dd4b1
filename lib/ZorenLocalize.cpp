// Window localisation of the services object.
#include "ZorenClass.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Lng answers "\r\n" for a line break; Qt's widgets want a bare "\n" (a lone "\r" can show as a
// stray glyph).
QString shown(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Controls made by the layout have names; the parts Qt builds inside its own widgets (a combo
// box's line edit, a spin box's field) have none or a "qt_" name and are not ours to localise.
bool isControl(const QWidget *w)
{
    const QString name = w->objectName();
    if (name.isEmpty() || name.startsWith(u"qt_"))
        return false;
    const QWidget *parent = w->parentWidget();
    return !qobject_cast<const QComboBox *>(parent)
        && !qobject_cast<const QAbstractSpinBox *>(parent);
}

// The default a text is looked up with: the text the layout gave it, kept when first localised,
// so that a language without an entry for it (the default language) brings the layout's text
// back. A text the window has set itself since it was last localised becomes the default instead.
QString layoutText(QObject *owner, const QByteArray &slot, const QString &current)
{
    const QByteArray layoutName = "zorenLayout." + slot;
    const QVariant layout = owner->property(layoutName);
    if (layout.isValid() && owner->property("zorenShown." + slot).toString() == current)
        return layout.toString();
    owner->setProperty(layoutName, current);
    return current;
}

} // namespace

QString ZorenClass::localizedText(QObject *owner, const QByteArray &slot, const QString &current,
                                  const QString &key)
{
    const QString text = shown(Lng(layoutText(owner, slot, current), key));
    owner->setProperty("zorenShown." + slot, text);
    return text;
}

void ZorenClass::Localize(QWidget *window, const QString &name)
{
    const QString p = name.isEmpty() ? QString() : name + u'.';
    auto text = [this](QObject *owner, const QString &current, const QString &key,
                       const QByteArray &slot = "text") {
        return localizedText(owner, slot, current, key);
    };
    // A control gains a help tag the layout does not give only when the language file has one.
    auto help = [&](QWidget *w, const QString &key) {
        w->setToolTip(text(w, w->toolTip(), key + QStringLiteral(".Help"), "help"));
    };

    window->setWindowTitle(
        text(window, window->windowTitle(), p + QStringLiteral("Title"), "title"));
    window->setWhatsThis(text(window, window->whatsThis(), p + QStringLiteral("Help"), "help"));

    if (auto *main = qobject_cast<QMainWindow *>(window)) {
        if (auto *bar = qobject_cast<QMenuBar *>(main->menuWidget())) {
            // A copy of another window's bar speaks with that window's keys.
            const QString owner = bar->property("localizeAs").toString();
            const QString barPrefix = owner.isEmpty() ? p : owner + u'.';
            for (QAction *menu : bar->actions()) {
                if (menu->menu())
                    LocalizeMenu(menu,
                                 barPrefix + QStringLiteral("Menu.") + menu->menu()->objectName());
            }
        }
    }

    const auto controls = window->findChildren<QWidget *>();
    for (QWidget *w : controls) {
        if (!isControl(w) || qobject_cast<QMenuBar *>(w) || qobject_cast<QMenu *>(w))
            continue;
        const QString n = w->objectName();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            const QString key = p + QStringLiteral("StaticText.") + n;
            label->setText(text(label, label->text(), key));
            help(w, key);
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            const QString key = p + QStringLiteral("PushButton.") + n;
            button->setText(text(button, button->text(), key));
            help(w, key);
        } else if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)
                   || qobject_cast<QTextEdit *>(w)) {
            help(w, p + QStringLiteral("EditField.") + n);
        } else if (auto *bevel = qobject_cast<QToolButton *>(w)) {
            // A tool button with an arrow is a disclosure triangle, which has no texts.
            if (bevel->arrowType() != Qt::NoArrow)
                continue;
            const QString key = p + QStringLiteral("BevelButton.") + n;
            bevel->setText(text(bevel, bevel->text(), key));
            help(w, key);
        } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
            const QString key = p + QStringLiteral("CheckBox.") + n;
            check->setText(text(check, check->text(), key));
            help(w, key);
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            const QString key = p + QStringLiteral("GroupBox.") + n;
            group->setTitle(text(group, group->title(), key));
            help(w, key);
        } else if (auto *list = qobject_cast<QTreeWidget *>(w)) {
            if (list->isHeaderHidden())
                continue;
            QTreeWidgetItem *heading = list->headerItem();
            for (int j = 0; j < list->columnCount(); ++j) {
                const QString key = p + QStringLiteral("ListBox.") + n + u'.' + QString::number(j);
                heading->setText(
                    j, text(list, heading->text(j), key, "heading" + QByteArray::number(j)));
            }
        } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            for (int j = 0; j < tabs->count(); ++j) {
                const QString key = p + QStringLiteral("TabPanel.") + n + u'.' + QString::number(j);
                tabs->setTabText(j,
                                 text(tabs, tabs->tabText(j), key, "tab" + QByteArray::number(j)));
            }
        } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
            const QString key = p + QStringLiteral("RadioButton.") + n;
            radio->setText(text(radio, radio->text(), key));
            help(w, key);
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            help(w,
                 p
                     + (combo->isEditable() ? QStringLiteral("ComboBox.")
                                            : QStringLiteral("PopupMenu."))
                     + n);
        }
    }
}

void ZorenClass::LocalizeMenu(QAction *item, const QString &key)
{
    item->setText(localizedText(item, "text", input(item->text()), key));
    QMenu *menu = item->menu();
    if (!menu)
        return;
    for (QAction *sub : menu->actions()) {
        // An item without a name (a file in a list of recent ones) has no key.
        if (sub->isSeparator() || sub->text() == u"-" || sub->objectName().isEmpty())
            continue;
        LocalizeMenu(sub, key + u'.' + sub->objectName());
    }
}
