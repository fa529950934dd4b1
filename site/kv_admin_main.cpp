// The operator's command for the community site's catalogue; see AdminCommand.h.
#include "AdminCommand.h"

#include <cstdio>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return AdminCommand::run(app.arguments().mid(1), out, err);
}
