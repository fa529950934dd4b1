#include "App.h"
#include "FileTypes.h"
#include "MainWindow.h"

int main(int argc, char *argv[])
{
    FileTypesAny();
    App app(argc, argv);
    app.openApplication();
    MainWindow::instance()->show();
    if (const QString picture = App::pictureArgument(app.arguments()); !picture.isEmpty())
        MainWindow::instance()->openPicture(picture);
    const int code = app.exec();
    app.closeApplication();
    return code;
}
