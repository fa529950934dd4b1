#include "AboutWindow.h"

#include "ZorenGlobal.h"
#include "ui_AboutWindow.h"

#include <QApplication>
#include <QPointer>

AboutWindow::AboutWindow(QWidget *parent)
    : ZorenWindow(parent)
    , ui(std::make_unique<Ui::AboutWindow>())
{
    ui->setupUi(this);
    Name = property("Name").toString();
    setAttribute(Qt::WA_DeleteOnClose);
    // A menu bar over a dialog this small is out of place; the windows behind it carry the menu.
    keepWithoutMenuBar();
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setDesignSize(size(), size(), false);
    connect(ui->PBCloseWindow, &QPushButton::clicked, this, &QWidget::close);
}

AboutWindow::~AboutWindow() = default;

AboutWindow *AboutWindow::instance()
{
    static QPointer<AboutWindow> window;
    if (window)
        return window;
    single(window);
    // Over the window it was asked from, where the user is looking, unless a position was saved
    // (the opening sequence applies that later).
    if (QWidget *from = QApplication::activeWindow(); from && from != window)
        window->move(from->geometry().center() - window->rect().center());
    return window;
}

void AboutWindow::ShowAbout()
{
    showModal();
}

void AboutWindow::Open()
{
    const QString program
        = Zoren->Lng(QStringLiteral("Program Name"), QStringLiteral("Application.ProgramName"));
    setWindowTitle(program);
    ui->STProgramName->setText(program);
    ui->USTVendorSite->URL = Zoren->Lng(QStringLiteral("Vendor Site Url"),
                                        QStringLiteral("Application.VendorSiteUrl"));
    ui->USTVendorSite->setText(
        Zoren->Lng(QStringLiteral("Vendor Site"), QStringLiteral("Application.VendorSite")));
}
