#pragma once

#include <QLineEdit>

class QMenu;

// A text field whose context menu maps fixed tags to editing actions. The entries carry their tag
// as the action's data; captions play no part:
//   "Copy"   copies the selection (also when read-only)
//   "Cut"    copies the selection, then removes it          (not when read-only)
//   "Paste"  pastes the clipboard over the selection        (not when read-only)
//   "Clear"  empties the whole field, whatever the selection (not when read-only)
//   "Select" selects the whole text
// Tags compare without regard to letter case; any other tag changes nothing.
class ZorenEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ZorenEdit(QWidget *parent = nullptr);

    // The field's own context menu, one entry per tag, enabled as they would act now. The caller
    // owns it.
    QMenu *buildContextMenu(QWidget *parent = nullptr);
    // Performs the entry's tag; answers true for every entry (handled), whatever its tag.
    bool ContextualMenuAction(const QAction *entry);
    bool performTag(const QString &tag);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
