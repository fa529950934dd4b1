/*
 * Runs the "create" subcommand. It parses its options and the IMAGE and FOLDER arguments, fills a
 * TPuzzleCreator with the paths, the piece grid and the puzzle size, then calls Create and prints
 * the URL it returns. Bad arguments go through CommandLine::usageError, while failures during the
 * run go through a local helper that prints one line and returns ExitFailed. The size comes from
 * --size, from --fit measured against the upright picture, or is 640x480 by default, and the
 * pieces default to 6x6. An output folder this run creates is removed again if Create fails.
 */
#include "CliCommands.h"
#include "CommandLine.h"
#include "PuzzleFit.h"
#include "TPuzzleCreator.h"
#include "UprightPicture.h"

#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// "WxH" (or "CxR") with both numbers positive.
std::optional<QSize> parseSize(const QString &text)
{
    // Static so the pattern is compiled once. Six digits at most keeps toInt in range, and "0x5"
    // still matches, so only the check below refuses a zero side.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6})[xX]([0-9]{1,6})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
    if (size.width() < 1 || size.height() < 1)
        return std::nullopt;
    return size;
}

} // namespace

int runCreate(const QStringList &args, QTextStream &out, QTextStream &err)
{
    CommandLine line(QStringLiteral("pictavia-cli create"), QStringLiteral(PICTAVIA_VERSION),
                     usageText());
    line.addOption({ QStringLiteral("pieces") }, QStringLiteral("CxR"));
    line.addOption({ QStringLiteral("size") }, QStringLiteral("WxH"));
    line.addOption({ QStringLiteral("fit") }, QStringLiteral("WxH"));
    line.addOption({ QStringLiteral("force") });
    // A value from parse is an exit code to return at once, as for help, version or a parse error;
    // only nullopt lets the command go on.
    if (const std::optional<int> done = line.parse(args, out, err))
        return *done;
    // Runtime failures, unlike usage errors, print "pictavia-cli create: " with the reason and
    // flush before the exit code is returned.
    const auto failed = [&err](const QString &reason) {
        err << "pictavia-cli create: " << reason << '\n';
        err.flush();
        return int(ExitFailed);
    };
    std::optional<QSize> pieces, size, fit;
    if (line.isSet(QStringLiteral("pieces"))) {
        pieces = parseSize(line.value(QStringLiteral("pieces")));
        // "3x25" parses but is refused here, since each side must be 1 to 20.
        if (!pieces || pieces->width() > 20 || pieces->height() > 20)
            return line.usageError(QStringLiteral("--pieces wants CxR, 1 to 20 each"), err);
    }
    if (line.isSet(QStringLiteral("size"))) {
        size = parseSize(line.value(QStringLiteral("size")));
        if (!size)
            return line.usageError(QStringLiteral("--size wants WxH"), err);
    }
    if (line.isSet(QStringLiteral("fit"))) {
        fit = parseSize(line.value(QStringLiteral("fit")));
        if (!fit)
            return line.usageError(QStringLiteral("--fit wants WxH"), err);
    }
    const bool force = line.isSet(QStringLiteral("force"));
    const QStringList positional = line.positionalArguments();
    // Counted after all option values are checked, so a bad value is reported before a wrong
    // argument count.
    if (positional.size() != 2)
        return line.usageError(QStringLiteral("wants IMAGE and FOLDER"), err);
    // Either one alone is fine; with neither, the 640x480 default applies.
    if (size && fit)
        return line.usageError(QStringLiteral("--size and --fit exclude each other"), err);

    TPuzzleCreator puzzle;
    puzzle.PathToImage = positional.at(0);
    puzzle.PathToStore = positional.at(1);
    // Each missing option falls back on its own default.
    puzzle.PiecesHor = pieces ? pieces->width() : 6;
    puzzle.PiecesVer = pieces ? pieces->height() : 6;
    QSize puzzleSize = size.value_or(QSize(640, 480));
    if (fit) {
        // Fitted as the picture is seen, turned upright.
        QString error;
        // On a read failure the size is invalid and error holds the reason, which is printed as it
        // stands.
        const QSize picture = readUprightSize(puzzle.PathToImage, &error);
        if (!picture.isValid())
            return failed(error);
        puzzleSize = fitPuzzleSize(picture, *fit);
        // A zero width or height from fitPuzzleSize is refused as an unusable picture.
        if (puzzleSize.width() < 1 || puzzleSize.height() < 1)
            return failed(QStringLiteral("not a usable picture: %1").arg(puzzle.PathToImage));
    }
    puzzle.PuzzleWidth = puzzleSize.width();
    puzzle.PuzzleHeight = puzzleSize.height();

    // A missing output folder is made when its parent exists, and removed
    // again if the run fails.
    const QFileInfo folder(puzzle.PathToStore);
    bool madeFolder = false;
    // Only one level is made, with mkdir and only when the parent exists; an empty path skips
    // this.
    if (!puzzle.PathToStore.isEmpty() && !folder.exists() && folder.absoluteDir().exists()) {
        // Records that this run made the folder, so the failure path after Create removes only a
        // folder it made.
        madeFolder = QDir().mkdir(folder.absoluteFilePath());
        if (!madeFolder)
            return failed(QStringLiteral("cannot make folder %1").arg(puzzle.PathToStore));
    }

    // Where the window would ask before replacing the user's own files, the command refuses.
    puzzle.replaceOtherFiles = force;
    if (!force) {
        // Without --force, a non-empty list stops the run before Create is called.
        const QStringList others = puzzle.otherFiles();
        if (!others.isEmpty())
            return failed(QStringLiteral("%1 holds files that are no puzzle's: %2 (--force "
                                         "replaces them)")
                              .arg(puzzle.PathToStore, others.join(QStringLiteral(", "))));
    }

    const QString url = puzzle.Create();
    // Create reports failure by an empty URL, with the reason in lastError.
    if (url.isEmpty()) {
        if (madeFolder)
            QDir().rmdir(folder.absoluteFilePath());
        return failed(puzzle.lastError());
    }
    // Only the URL goes to stdout.
    out << url << '\n';
    out.flush();
    return ExitOk;
}
