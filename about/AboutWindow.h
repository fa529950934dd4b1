#pragma once

#include "ZorenWindow.h"

#include <memory>

namespace Ui {
class AboutWindow;
}

// The program's name, its copyright notice and the vendor link, closed with its Close button.
// The name, the link's caption and its address are identity texts of the language table. There is
// at most one About window; it is destroyed when it closes.
class AboutWindow : public ZorenWindow
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget *parent = nullptr);
    ~AboutWindow() override;

    // The open About window, or a new one.
    static AboutWindow *instance();
    // Shows the window modally; returns when it has closed.
    void ShowAbout();
    // The About command: the one About window, shown modally.
    static void showAboutWindow() { instance()->ShowAbout(); }

protected:
    void Open() override;

private:
    std::unique_ptr<Ui::AboutWindow> ui;
};
