#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// Exit codes of the command line.
enum CliExit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Each command gets the arguments that follow its verb.
int runCompress(const QStringList &args, QTextStream &out, QTextStream &err);
int runCreate(const QStringList &args, QTextStream &out, QTextStream &err);

// What --help prints.
QString usageText();
