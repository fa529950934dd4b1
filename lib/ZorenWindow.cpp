#include "ZorenWindow.h"

#include "ZorenGlobal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindowStateChangeEvent>

namespace {
std::function<void()> &aboutHandler()
{
    static std::function<void()> handler;
    return handler;
}
std::function<QMenuBar *()> &menuBarMaker()
{
    static std::function<QMenuBar *()> maker;
    return maker;
}
} // namespace

ZorenWindow::ZorenWindow(QWidget *parent)
    : QMainWindow(parent)
{ }

ZorenWindow::~ZorenWindow() = default;

void ZorenWindow::setAboutHandler(std::function<void()> showAbout)
{
    aboutHandler() = std::move(showAbout);
}

void ZorenWindow::setMenuBarMaker(std::function<QMenuBar *()> makeBar)
{
    menuBarMaker() = std::move(makeBar);
}

// The content area keeps its size and limits; the window grows by the bar.
void ZorenWindow::adoptMenuBar()
{
    if (!m_takesMenuBar || menuWidget() || !menuBarMaker())
        return;
    QMenuBar *bar = menuBarMaker()();
    if (!bar)
        return;
    const QSize content = contentSize();
    const QSize least = minimumSize();
    const QSize most = maximumSize();
    setMenuBar(bar);
    // A child added to a window that is showing stays hidden until shown itself.
    bar->show();
    const QSize grow(0, menuHeight());
    setMinimumSize(least + grow);
    if (most.height() < QWIDGETSIZE_MAX)
        setMaximumSize(most + grow);
    resize(content + grow);
}

void ZorenWindow::HelpAbout()
{
    if (aboutHandler())
        aboutHandler()();
}

void ZorenWindow::LanguageItem()
{
    if (!Zoren)
        return;
    const QString before = Zoren->Lang->LangFile;
    Zoren->changeLanguageDialog(false);
    if (Zoren->Lang->LangFile == before)
        return;
    // The open windows show the new language at once where its file has texts for them.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<ZorenWindow *>(w); window && window->isOpened())
            Zoren->Localize(window, window->Name);
    }
}

bool ZorenWindow::dispatchMenuCommand(const QString &itemName)
{
    // The active window first; without one (no window has the focus) the modal one, then any.
    auto *front = qobject_cast<ZorenWindow *>(QApplication::activeWindow());
    if (!front)
        front = qobject_cast<ZorenWindow *>(QApplication::activeModalWidget());
    if (!front) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *z = qobject_cast<ZorenWindow *>(w); z && z->isVisible()) {
                front = z;
                break;
            }
        }
    }
    if (!front)
        return false;
    if (itemName == u"HelpAbout")
        front->HelpAbout();
    else if (itemName == u"LanguageItem")
        front->LanguageItem();
    else
        return false;
    return true;
}

void ZorenWindow::openWindow()
{
    if (m_opened)
        return;
    m_opened = true;
    adoptMenuBar();
    Zoren->Localize(this, Name);
    WindowSizeState
        = Zoren->UserSettings->Get(Name + QStringLiteral(".State"), QStringLiteral("0")).toInt();
    Zoren->LoadWinPos(this, Name);
    fitOnScreen();
    if (WindowSizeState == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
    else if (WindowSizeState == 1)
        setWindowState(windowState() | Qt::WindowMinimized);
    Open();
}

// A layout or a stored size taller or wider than the screen (a small laptop screen, a monitor
// unplugged) would put the window's edges out of reach.
void ZorenWindow::fitOnScreen()
{
    const QScreen *on = QGuiApplication::screenAt(geometry().center());
    if (!on)
        on = screen();
    if (!on)
        return;
    const QRect area = on->availableGeometry();
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                   outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // Before the window is first shown the window manager has not said how large its frame is.
    if (frame.isNull() && !isVisible() && QGuiApplication::platformName() == u"xcb")
        frame = QMargins(4, 32, 4, 4);
    const QRect room = area.marginsRemoved(frame);
    const QSize fitted = size().boundedTo(room.size()).expandedTo(minimumSize());
    if (fitted != size())
        resize(fitted);
    QPoint at = geometry().topLeft();
    at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() + 1 - width())));
    at.setY(qBound(room.top(), at.y(), qMax(room.top(), room.bottom() + 1 - height())));
    if (at != geometry().topLeft())
        setGeometry(QRect(at, size()));
}

void ZorenWindow::storeState()
{
    Close();
    Zoren->UserSettings->Set(Name + QStringLiteral(".State"), WindowSizeState);
    if (WindowSizeState == 0)
        Zoren->SaveWinPos(this, Name);
}

void ZorenWindow::showModal()
{
    QPointer<ZorenWindow> self(this);
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    connect(this, &ZorenWindow::closed, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    show();
    if (self && isVisible())
        loop.exec();
}

int ZorenWindow::menuHeight() const
{
    const QWidget *bar = menuWidget();
    return bar && !bar->isHidden() ? bar->sizeHint().height() : 0;
}

QSize ZorenWindow::contentSize() const
{
    return size() - QSize(0, menuHeight());
}

void ZorenWindow::setContentSize(QSize content)
{
    resize(content + QSize(0, menuHeight()));
}

void ZorenWindow::setMinimumContentSize(QSize content)
{
    setMinimumSize(content + QSize(0, menuHeight()));
}

void ZorenWindow::setDesignSize(QSize content, QSize minimum, bool resizable)
{
    const QSize bar(0, menuHeight());
    if (resizable) {
        setMinimumSize(minimum + bar);
        resize(content + bar);
    } else {
        setFixedSize(content + bar);
    }
}

void ZorenWindow::showEvent(QShowEvent *event)
{
    openWindow();
    QMainWindow::showEvent(event);
}

void ZorenWindow::closeEvent(QCloseEvent *event)
{
    if (!mayClose()) {
        event->ignore();
        return;
    }
    if (m_opened) {
        storeState();
        m_opened = false;
    }
    event->accept();
    emit closed();
    if (CloseAppOnExit)
        QCoreApplication::quit();
}

// Enter presses the button that has the focus, otherwise the window's default button. A main
// window's buttons do not do this themselves as a dialog's do; a control that uses Enter (a
// multi-line field, an open popup) keeps it.
QPushButton *ZorenWindow::buttonForEnter() const
{
    auto *focused = qobject_cast<QPushButton *>(focusWidget());
    if (focused && focused->isEnabled())
        return focused;
    const auto buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->isDefault() && button->isEnabled() && button->isVisibleTo(this))
            return button;
    }
    return nullptr;
}

// Escape closes a window that does not end the program, as people expect of a dialog; a busy
// window refuses through mayClose().
void ZorenWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !CloseAppOnExit) {
        close();
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (QPushButton *button = buttonForEnter()) {
            button->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void ZorenWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates now = windowState();
        const auto old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        if (now & Qt::WindowMinimized) {
            WindowSizeState = 1;
            Minimize();
        } else if (now & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            WindowSizeState = 2;
            Maximize();
        } else if (old & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
            WindowSizeState = 0;
            Restore();
        }
    }
    QMainWindow::changeEvent(event);
}
