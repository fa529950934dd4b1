#pragma once

#include "FormEncoder.h"
#include "PuzzleForm.h"
#include "TPuzzleCreator.h"
#include "UploadAnswer.h"
#include "UploadClient.h"

#include <QUrl>

// Makes a puzzle of the test photo in `folder` (ending in "/") exactly as the program does.
inline bool createPuzzle(TPuzzleCreator &puzzle, const QString &folder, int across, int down,
                         int width = 480, int height = 360)
{
    puzzle.PathToImage = QStringLiteral(PICTAVIA_PHOTO);
    puzzle.PathToStore = folder;
    puzzle.PiecesHor = across;
    puzzle.PiecesVer = down;
    puzzle.PuzzleWidth = width;
    puzzle.PuzzleHeight = height;
    return !puzzle.Create().isEmpty();
}

// Publishes the puzzle through the program's client; the published address, or empty with the
// reason in `error`.
inline QByteArray publishPuzzle(const TPuzzleCreator &puzzle, const QUrl &upload, QString *error,
                                const UploadChoices &choices
                                = { "tester", "sea, boats", true, false })
{
    const PuzzleForm form = PuzzleForm::build(puzzle, choices);
    if (form.outcome != PuzzleForm::Outcome::Ready) {
        *error = QStringLiteral("no form: ") + form.missingFile;
        return {};
    }
    UploadClient client;
    client.setTimeout(60000);
    client.post(upload, FormEncoder::encodeForm(form.form));
    client.waitForFinished();
    if (!client.succeeded() || !UploadAnswer::isPublishedAddress(client.body())) {
        *error = client.errorText() + QStringLiteral(" answer: ")
            + QString::fromUtf8(client.body().left(300));
        return {};
    }
    return client.body();
}
