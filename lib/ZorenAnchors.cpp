/*
 * applyAnchors reads each descendant's "anchors" property once, keeps the controls anchored right
 * or bottom together with their geometry as built, and hands the list to an AnchorFilter owned by
 * the root. On every resize of the root, the filter recomputes each control from its designed
 * rectangle and the root's difference from the design size. Since each layout starts from the
 * designed rectangle, repeated resizes never accumulate drift.
 */
#include "ZorenAnchors.h"

#include <vector>

#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace {

struct Anchored
{
    // QPointer turns null when the control is deleted, so relayout skips it instead of touching
    // freed memory.
    QPointer<QWidget> control;
    bool left = false, top = false, right = false, bottom = false;
    QRect designed; // the control's geometry at the design size
};

class AnchorFilter : public QObject
{
public:
    AnchorFilter(QWidget *root, QSize design, std::vector<Anchored> controls)
        : QObject(root)
        , m_design(design)
        , m_controls(std::move(controls))
    {
        root->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returns false so the root still handles its own resize.
        if (event->type() == QEvent::Resize)
            relayout(static_cast<QWidget *>(watched)->size() - m_design);
        return false;
    }

private:
    // Parents come before their children in the list, so a group box is resized before the
    // controls inside it move.
    void relayout(QSize grown)
    {
        for (const Anchored &a : m_controls) {
            if (!a.control)
                continue;
            QRect r = a.designed;
            if (a.right && a.left)
                r.setWidth(qMax(0, r.width() + grown.width()));
            else if (a.right)
                r.moveLeft(r.left() + grown.width());
            if (a.bottom && a.top)
                r.setHeight(qMax(0, r.height() + grown.height()));
            else if (a.bottom)
                r.moveTop(r.top() + grown.height());
            a.control->setGeometry(r);
        }
    }

    QSize m_design;
    std::vector<Anchored> m_controls;
};

} // namespace

void applyAnchors(QWidget *root, QSize design)
{
    std::vector<Anchored> anchored;
    const auto controls = root->findChildren<QWidget *>();
    for (QWidget *control : controls) {
        const QVariant anchors = control->property("anchors");
        if (!anchors.isValid())
            continue;
        Anchored a;
        a.control = control;
        // Sides are matched after trimming and without case: " Left , BOTTOM" sets left and
        // bottom; unknown words are ignored.
        for (const QString &side : anchors.toString().split(u',', Qt::SkipEmptyParts)) {
            const QString s = side.trimmed().toLower();
            a.left |= s == u"left";
            a.top |= s == u"top";
            a.right |= s == u"right";
            a.bottom |= s == u"bottom";
        }
        // Anchored left and top only, a control keeps its place: nothing to follow.
        if (!a.right && !a.bottom)
            continue;
        // The geometry read here is taken as the design geometry, so this must run before the root
        // gets its real size.
        a.designed = control->geometry();
        anchored.push_back(a);
    }
    if (!anchored.empty())
        new AnchorFilter(root, design, std::move(anchored));
}
