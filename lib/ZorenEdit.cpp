/*
 * A QLineEdit with its own context menu. buildContextMenu creates entries whose captions come from
 * Zoren when it is set and whose data holds a tag. The chosen entry's tag goes through
 * ContextualMenuAction to performTag, which runs the matching edit. Entries are enabled from the
 * field's state at the moment the menu opens.
 */
#include "ZorenEdit.h"

#include "ZorenGlobal.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>

ZorenEdit::ZorenEdit(QWidget *parent)
    : QLineEdit(parent)
{ }

QMenu *ZorenEdit::buildContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    auto caption = [](const QString &text, const QString &tag) {
        // With no Zoren set, the English captions are shown as they stand, ampersand shortcuts
        // included.
        return Zoren ? Zoren->Lng(text, QStringLiteral("ZorenEdit.Menu.") + tag) : text;
    };
    const bool writable = !isReadOnly();
    const bool selection = hasSelectedText();
    auto add = [&](const QString &text, const QString &tag, bool enabled) {
        QAction *entry = menu->addAction(caption(text, tag));
        entry->setData(tag);
        entry->setEnabled(enabled);
    };
    add(QStringLiteral("Cu&t"), QStringLiteral("Cut"), writable && selection);
    add(QStringLiteral("&Copy"), QStringLiteral("Copy"), selection);
    add(QStringLiteral("&Paste"), QStringLiteral("Paste"),
        writable && !QApplication::clipboard()->text().isEmpty());
    add(QStringLiteral("C&lear"), QStringLiteral("Clear"), writable && !text().isEmpty());
    menu->addSeparator();
    add(QStringLiteral("Select &All"), QStringLiteral("Select"), !text().isEmpty());
    return menu;
}

bool ZorenEdit::ContextualMenuAction(const QAction *entry)
{
    // A null entry gives an empty tag, which matches no case and changes nothing.
    performTag(entry ? entry->data().toString() : QString());
    return true;
}

bool ZorenEdit::performTag(const QString &tag)
{
    auto is = [&](const char *name) {
        // Tags match without case, so "copy" and "Copy" run the same edit.
        return tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    };
    if (is("Copy")) {
        copy();
    } else if (is("Cut")) {
        if (!isReadOnly()) {
            copy();
            // copy has put the selection on the clipboard; inserting empty text then deletes it.
            if (hasSelectedText())
                insert(QString());
        }
    } else if (is("Paste")) {
        if (!isReadOnly())
            paste();
    } else if (is("Clear")) {
        if (!isReadOnly())
            setText(QString());
    } else if (is("Select")) {
        // Selects from 0 over the whole length; on an empty text this selects nothing.
        setSelection(0, int(text().size()));
    }
    return true;
}

void ZorenEdit::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu is deleted after use; QPointer turns null if it is destroyed first, and deleting
    // null does nothing.
    QPointer<QMenu> menu = buildContextMenu(this);
    const QAction *chosen = menu->exec(event->globalPos());
    if (chosen)
        ContextualMenuAction(chosen);
    delete menu;
    // Accepted so that the event does not go on to the parent widget.
    event->accept();
}
