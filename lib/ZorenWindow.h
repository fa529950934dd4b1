#pragma once

#include <functional>

#include <QMainWindow>
#include <QPointer>

class QMenuBar;
class QPushButton;

// The base of every window. Without code in the window itself it localises the window when it
// opens, brings back its saved size state, position and size, saves them when it closes, can quit
// the application on close, and answers the About and Change Language menu commands.
//
// A window "opens" on its first show (or when openWindow() is called first): the opening sequence
// is Localize, the stored size state read, LoadWinPos, maximise or minimise as stored, then the
// subclass's Open(). Closing runs the subclass's Close(), stores the size state, saves the
// geometry when the window is in its normal state, and quits when CloseAppOnExit is set. Both need
// the services object Zoren.
//
// The window's size in the settings is its content area: the menu bar lies outside it.
class ZorenWindow : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(bool CloseAppOnExit MEMBER CloseAppOnExit)
    Q_PROPERTY(qint32 WindowSizeState MEMBER WindowSizeState)
    Q_PROPERTY(QString Name MEMBER Name)

public:
    explicit ZorenWindow(QWidget *parent = nullptr);
    ~ZorenWindow() override;

    bool CloseAppOnExit = false;
    // 0 normal, 1 minimised, 2 maximised; other values (an edited settings file) are kept.
    qint32 WindowSizeState = 0;
    QString Name;

    // Menu command handlers every window answers.
    void HelpAbout();
    void LanguageItem();
    // Sends a menu command ("HelpAbout", "LanguageItem") to the frontmost window; false when no
    // window takes it.
    static bool dispatchMenuCommand(const QString &itemName);
    // How About is shown: the program registers it, so the library does not depend on the About
    // window.
    static void setAboutHandler(std::function<void()> showAbout);
    // Makes a menu bar for a window that has none of its own, so that the menu commands stay in
    // reach while a modal window blocks the one that shows the program's bar. The program
    // registers it; the bar it makes may carry the property "localizeAs", the window name whose
    // keys localise it.
    static void setMenuBarMaker(std::function<QMenuBar *()> makeBar);

    // The one window of a kind kept in `slot`: the open one, or a new one made from `args`.
    // A window that has closed is on its way out and is never handed out again.
    template<class Window, class... Args>
    static Window *single(QPointer<Window> &slot, Args &&...args)
    {
        if (!slot) {
            slot = new Window(std::forward<Args>(args)...);
            connect(slot.data(), &ZorenWindow::closed, slot.data(), [&slot] { slot = nullptr; });
        }
        return slot;
    }

    // Runs the opening sequence now, unless it has run since the window was last closed.
    void openWindow();
    bool isOpened() const { return m_opened; }
    // What closing stores, without closing: the subclass's Close(), the size state and, in the
    // normal state, the geometry. For an ending session or program that may not close the window.
    void storeState();
    // Shows the window application-modal and returns once it has closed.
    void showModal();

    // The content area's size (the window without its menu bar).
    QSize contentSize() const;
    void setContentSize(QSize size);
    void setMinimumContentSize(QSize size);
    // The window's design size becomes its content size and, unless resizable, its fixed size.
    void setDesignSize(QSize size, QSize minimum, bool resizable);

signals:
    // After a close has been accepted and the closing sequence has run.
    void closed();

protected:
    virtual void Close() { }
    virtual void Open() { }
    virtual void Restore() { }
    virtual void Minimize() { }
    virtual void Maximize() { }
    // Answers whether the window may close now; a window that is busy refuses.
    virtual bool mayClose() { return true; }
    // A small dialog that leaves the menu commands to the windows behind it: it takes no bar from
    // the registered maker.
    void keepWithoutMenuBar() { m_takesMenuBar = false; }

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int menuHeight() const;
    QPushButton *buttonForEnter() const;
    void adoptMenuBar();
    // Keeps the whole window, frame included, within its screen's available area.
    void fitOnScreen();
    bool m_opened = false;
    bool m_takesMenuBar = true;
};
