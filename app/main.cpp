#include "App.h"
#include "FileTypes.h"
#include "MainWindow.h"

int main(int argc, char *argv[])
{
    FileTypesAny();
    App app(argc, argv);
    app.openApplication();
    MainWindow::instance()->show();
    const int code = app.exec();
    app.closeApplication();
    return code;
}
