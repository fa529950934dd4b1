/*
 * Builds the upload form for the puzzle from a TPuzzleCreator and the user's choices, reading the
 * preview and every piece file into memory before returning. getfile reads one whole file or
 * yields nothing. build first checks that the puzzle has page text, a preview name and enough
 * piece names to cover its grid, then fills the FormMap field by field. It stops reading at the
 * first unreadable file and records its path. Only a form with every file read comes back as
 * Ready; any other outcome carries an empty form.
 */
#include "PuzzleForm.h"

#include "TPuzzleCreator.h"

#include <QFile>

std::optional<QByteArray> getfile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // An empty array is also what an empty file gives, so a failed read is told apart by the
    // device's error rather than by the bytes.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

PuzzleForm PuzzleForm::build(const TPuzzleCreator &puzzle, const UploadChoices &choices)
{
    PuzzleForm result;
    // Multiplied in 64 bits so that a large grid cannot overflow int; for example, 10 by 8 gives
    // 80 pieces.
    const qint64 pieces = qint64(puzzle.PiecesHor) * puzzle.PiecesVer;
    const qint64 nameLength = puzzle.LengthFileName;
    // PuzzleFiles holds the piece names back to back, each nameLength characters long. For
    // example, 80 pieces with 6-character names need at least 480 characters; any extra characters
    // are ignored.
    if (puzzle.HtmlCode.isEmpty() || puzzle.ThumbFileName.isEmpty() || pieces <= 0
        || nameLength <= 0 || puzzle.PuzzleFiles.size() < pieces * nameLength)
        return result;

    // Keeps only the first unreadable path and gives empty bytes in its place.
    const auto read = [&result](const QString &path) {
        std::optional<QByteArray> bytes = getfile(path);
        if (!bytes && result.missingFile.isEmpty())
            result.missingFile = path;
        return bytes.value_or(QByteArray());
    };

    FormMap &form = result.form;
    form.insert("userid", choices.userId);
    form.insert("html", puzzle.HtmlCode);
    form.insert("pictid", puzzle.md5picture.toUtf8());
    form.insert("size",
                QByteArray::number(puzzle.PiecesHor) + 'x' + QByteArray::number(puzzle.PiecesVer));
    form.insert("tags", choices.tags);
    form.insert("imgtype", puzzle.imgType.toUtf8());
    form.insert("preview", puzzle.ThumbFileName.toUtf8());
    form.insert("prefile", read(puzzle.PathToStore + puzzle.ThumbFileName));
    form.insert("addcat", choices.addCatalog ? "1" : "0");
    form.insert("adult", choices.adultContent ? "1" : "0");
    form.insert("filesi", QByteArray::number(pieces));
    // Stops as soon as a file is missing, so no later piece is read for nothing.
    for (qint64 i = 1; i <= pieces && result.missingFile.isEmpty(); ++i) {
        // Piece i starts at character (i-1)*nameLength; for example, i=3 with 6-character names
        // reads mid(12, 6).
        const QString name = puzzle.PuzzleFiles.mid((i - 1) * nameLength, nameLength);
        const QByteArray index = QByteArray::number(i);
        form.insert("names" + index, name.toUtf8());
        form.insert("files" + index, read(puzzle.PathToStore + name + '.' + puzzle.imgType));
    }

    if (!result.missingFile.isEmpty()) {
        result.form = FormMap();
        result.outcome = Outcome::MissingFile;
        return result;
    }
    result.outcome = Outcome::Ready;
    return result;
}
