// Window and control geometry persistence of the services object.
#include "ZorenClass.h"
#include "ZorenWindow.h"

#include <optional>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace {

QString posKey(const QString &name)
{
    return name + QStringLiteral(".Pos");
}

struct StoredPos
{
    std::optional<int> left, top, width, height;
};

// Missing and empty fields change nothing; so does a field that is not a decimal integer
// (only an edited settings file holds one).
StoredPos readPos(const QString &text)
{
    const QStringList fields = text.split(u',');
    auto field = [&](int i) -> std::optional<int> {
        if (i >= fields.size() || fields[i].trimmed().isEmpty())
            return std::nullopt;
        bool ok = false;
        const int value = fields[i].trimmed().toInt(&ok);
        return ok ? std::optional<int>(value) : std::nullopt;
    };
    return { field(0), field(1), field(2), field(3) };
}

QString posText(QPoint pos, QSize size)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(pos.x())
        .arg(pos.y())
        .arg(size.width())
        .arg(size.height());
}

QSize windowSize(const QWidget *window)
{
    if (auto *z = qobject_cast<const ZorenWindow *>(window))
        return z->contentSize();
    return window->size();
}

void setWindowSize(QWidget *window, QSize size)
{
    if (auto *z = qobject_cast<ZorenWindow *>(window))
        z->setContentSize(size);
    else
        window->resize(size);
}

// A monitor that was unplugged leaves a stored position on no screen: the window comes back
// onto the nearest screen, whole where it fits, with its title bar reachable.
void keepOnScreen(QWidget *window)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const QRect titleStrip(window->pos(), QSize(window->width(), 32));
    for (const QScreen *screen : screens) {
        const QRect visible = screen->availableGeometry().intersected(titleStrip);
        if (visible.width() >= 48 && visible.height() >= 16)
            return;
    }
    const QScreen *nearest = screens.first();
    qint64 best = -1;
    for (QScreen *screen : screens) {
        const QPoint d = screen->availableGeometry().center() - window->pos();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (best < 0 || distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    const QRect area = nearest->availableGeometry();
    const int x
        = area.left() + qMax(0, qMin(window->x() - area.left(), area.width() - window->width()));
    const int y
        = area.top() + qMax(0, qMin(window->y() - area.top(), area.height() - window->height()));
    window->move(x, y);
}

} // namespace

// The content area's position, not the frame's: the frame is the window manager's and may not be
// known yet when the window opens, so a frame position put back as the content's would move the
// window by its title bar at every start.
void ZorenClass::SaveWinPos(QWidget *window, const QString &name)
{
    UserSettings->Set(posKey(name), posText(window->geometry().topLeft(), windowSize(window)));
}

void ZorenClass::LoadWinPos(QWidget *window, const QString &name)
{
    const QString stored = UserSettings->Get(posKey(name), QString()).toString();
    if (stored.isEmpty())
        return;
    const StoredPos p = readPos(stored);
    QPoint pos = window->geometry().topLeft();
    if (p.left)
        pos.setX(*p.left);
    if (p.top)
        pos.setY(*p.top);
    window->setGeometry(QRect(pos, window->size()));
    QSize size = windowSize(window);
    if (p.width && *p.width > size.width())
        size.setWidth(*p.width);
    if (p.height && *p.height > size.height())
        size.setHeight(*p.height);
    if (size != windowSize(window))
        setWindowSize(window, size);
    if (p.left || p.top)
        keepOnScreen(window);
}

void ZorenClass::SaveControlPos(QWidget *control, const QString &name)
{
    UserSettings->Set(posKey(name), posText(control->pos(), control->size()));
}

void ZorenClass::LoadControlPos(QWidget *control, const QString &name)
{
    const QString stored = UserSettings->Get(posKey(name), QString()).toString();
    if (stored.isEmpty())
        return;
    const StoredPos p = readPos(stored);
    QRect r = control->geometry();
    if (p.left)
        r.moveLeft(*p.left);
    if (p.top)
        r.moveTop(*p.top);
    if (p.width)
        r.setWidth(*p.width);
    if (p.height)
        r.setHeight(*p.height);
    control->setGeometry(r);
}
