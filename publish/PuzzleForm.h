#pragma once

#include "FormMap.h"

#include <optional>

#include <QByteArray>
#include <QString>

class TPuzzleCreator;

// What the user chose in the publish window, as typed.
struct UploadChoices
{
    QByteArray userId;
    QByteArray tags;
    bool addCatalog = true;
    bool adultContent = false;
};

// The upload form of the puzzle created last: the page, the preview, every piece and the user's
// choices, in the order the community site expects them:
//   userid html pictid size tags imgtype preview prefile addcat adult filesi
//   names1 files1 names2 files2 ... namesN filesN
// Every file is read before anything is sent; a form is only ever complete.
class PuzzleForm
{
public:
    enum class Outcome {
        Ready, // form holds every field
        NoPuzzle, // no page text, or piece names that do not cover the grid
        MissingFile, // missingFile names the preview or piece file that could not be read
    };

    static PuzzleForm build(const TPuzzleCreator &puzzle, const UploadChoices &choices);

    Outcome outcome = Outcome::NoPuzzle;
    FormMap form;
    QString missingFile;
};

// A file's whole content, read as binary in one piece; nothing when it cannot be opened or read.
std::optional<QByteArray> getfile(const QString &path);
