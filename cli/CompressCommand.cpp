/*
 * Reads one text, from a named file or from standard input, compresses it as HTML or as JavaScript
 * with TCompactra under a key prefix, and writes the result to standard output. Options go through
 * CommandLine, and usage problems return through its usageError. A failed read or write is printed
 * to stderr and returns ExitFailed.
 */
#include "CliCommands.h"
#include "CommandLine.h"
#include "TCompactra.h"

#include <cstdio>

#include <QFile>
#include <QTextStream>

int runCompress(const QStringList &args, QTextStream &out, QTextStream &err)
{
    CommandLine line(QStringLiteral("pictavia-cli compress"), QStringLiteral(PICTAVIA_VERSION),
                     usageText());
    line.addOption({ QStringLiteral("html") });
    line.addOption({ QStringLiteral("prefix") }, QStringLiteral("P"));
    // A value from parse means the command ends there, with that value as its exit code; no value
    // means the options were read and the command goes on.
    if (const std::optional<int> done = line.parse(args, out, err))
        return *done;
    const bool html = line.isSet(QStringLiteral("html"));
    // Without --prefix the prefix is "kv". An explicit but empty --prefix is refused just below.
    const QByteArray prefix = line.isSet(QStringLiteral("prefix"))
        ? line.value(QStringLiteral("prefix")).toUtf8()
        : QByteArray("kv");
    if (prefix.isEmpty())
        return line.usageError(QStringLiteral("--prefix needs a value"), err);
    const QStringList files = line.positionalArguments();
    if (files.size() > 1)
        return line.usageError(QStringLiteral("only one input file"), err);
    const bool havePath = !files.isEmpty();
    const QString path = files.value(0);

    QFile in;
    // With no file named, or with "-", the text comes from standard input, so the command works in
    // a pipe.
    const bool fromStdin = !havePath || path == QLatin1String("-");
    const bool opened = fromStdin ? in.open(stdin, QIODevice::ReadOnly)
                                  : (in.setFileName(path), in.open(QIODevice::ReadOnly));
    if (!opened) {
        std::fprintf(stderr, "pictavia-cli: cannot read %s: %s\n",
                     qPrintable(fromStdin ? QStringLiteral("standard input") : path),
                     qPrintable(in.errorString()));
        return ExitFailed;
    }
    const QByteArray text = in.readAll();
    // readAll reports no failure of its own, so the device's error is checked after it.
    if (in.error() != QFileDevice::NoError) {
        std::fprintf(stderr, "pictavia-cli: cannot read %s: %s\n",
                     qPrintable(fromStdin ? QStringLiteral("standard input") : path),
                     qPrintable(in.errorString()));
        return ExitFailed;
    }

    TCompactra compactra;
    const QByteArray result
        = html ? compactra.CompressHtml(text, prefix) : compactra.CompressJS(text, prefix);
    QFile standardOutput;
    // The result is written as raw bytes through a QFile on stdout, not through the QTextStream
    // `out`. The flush is checked too, so a write that fails late is still reported.
    if (!standardOutput.open(stdout, QIODevice::WriteOnly)
        || standardOutput.write(result) != result.size() || !standardOutput.flush()) {
        std::fprintf(stderr, "pictavia-cli: cannot write standard output: %s\n",
                     qPrintable(standardOutput.errorString()));
        return ExitFailed;
    }
    return ExitOk;
}
