#pragma once

#include "ZorenApp.h"

// The program's application object. Its opening step registers the program identity with the
// language table.
class App : public ZorenApp
{
    Q_OBJECT

public:
    App(int &argc, char **argv);

    // The running application.
    static App *instance();

    // The picture named on the command line, as a file manager starts the program with one: a
    // path (made absolute) or a file URL; empty when there is none.
    static QString pictureArgument(const QString &argument);

    static const char *const SiteUrl;
    static const char *const SupportEmail;

protected:
    void Open() override;
};
