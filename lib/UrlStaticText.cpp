/*
 * A QLabel that restyles itself as a link on its first polish and routes mouse presses through
 * press, which opens URL or falls back to the MouseDown hook. Mouse tracking lets move events
 * arrive without a button held, so the pointing-hand cursor is set as soon as the mouse passes
 * over.
 */
#include "UrlStaticText.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QUrl>

UrlStaticText::UrlStaticText(QWidget *parent)
    : QLabel(parent)
{
    setMouseTracking(true);
}

// The label opens when it is first polished, after the layout has set its font and colours:
// underline and blue override whatever the layout gave.
bool UrlStaticText::event(QEvent *event)
{
    // m_opened keeps a later polish, such as after a style change, from running openLink and Open
    // a second time.
    if (event->type() == QEvent::Polish && !m_opened) {
        m_opened = true;
        openLink();
    }
    return QLabel::event(event);
}

void UrlStaticText::openLink()
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    const QColor blue(0, 0, 255);
    p.setColor(QPalette::Active, QPalette::WindowText, blue);
    p.setColor(QPalette::Inactive, QPalette::WindowText, blue);
    setPalette(p);
    // Open runs after the restyling, so a subclass's hook sees the link look already applied.
    Open();
}

void UrlStaticText::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QLabel::mouseMoveEvent(event);
}

void UrlStaticText::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (press(at.x(), at.y()))
        event->accept();
    else
        QLabel::mousePressEvent(event);
}

bool UrlStaticText::press(int x, int y)
{
    if (!URL.isEmpty()) {
        // fromUserInput gives a scheme to text typed without one, such as a bare host name.
        QDesktopServices::openUrl(QUrl::fromUserInput(URL));
        return true;
    }
    return MouseDown(x, y);
}

bool UrlStaticText::MouseDown(int, int)
{
    return false;
}
