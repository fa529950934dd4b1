#pragma once

#include "FormParser.h"

#include <vector>

#include <QByteArray>
#include <QString>

// A puzzle upload that passed every check, ready to be stored: only file names built here from
// checked parts, never a path taken from the request.
struct CheckedUpload
{
    struct File
    {
        QString name; // a bare file name: "puzzle.htm", the preview, "<6 hex digits>.<imgtype>"
        QByteArray bytes;
    };
    std::vector<File> files; // the page first, then the preview, then the pieces in order
    // Catalogue facts kept beside the puzzle, not published with it.
    QString makerKey; // MakerKey::hash of the user id; the id itself is never kept
    QByteArray tags;
    QByteArray pictureId;
    QByteArray size;
    bool addCatalog = false;
    bool adult = false;
};

// Checks the fields of an upload. The fields the program sends, and no others, each once:
//   userid, tags     UTF-8 text of up to 256 characters without control characters (may be
//                    empty); a tab is kept as a space
//   html             the page, not empty
//   pictid           the picture's digest: 32 lower-case hexadecimal digits
//   size             "<across>x<down>", each 1 to 20
//   imgtype          "jpg", "jpeg", "png" or "gif"
//   preview          letters, digits, "_" or "-" (1 to 40), a dot and an image type
//   prefile, filesI  the images, each beginning and ending as an image of its type does
//   addcat, adult    "0" or "1"
//   filesi           across x down, in decimal
//   namesI           six lower-case hexadecimal digits, all different
// Answers the upload, or an empty `files` list and the reason in `error`.
struct UploadCheck
{
    static constexpr int MaxPieces = 20; // across and down
    // The fields of the largest puzzle: a name and a file per piece, and eleven others.
    static constexpr qsizetype MaxFields = 2 * MaxPieces * MaxPieces + 11;

    // Whether an upload may carry a field of that name ("names7" yes, "names0", "names07" or
    // "names401" no), so that the parser refuses anything else before decoding more.
    static bool isUploadField(QByteArrayView name);
    static FormParser::Rules parserRules() { return { MaxFields, &isUploadField }; }

    static UploadCheck check(const std::vector<FormParser::Field> &fields);

    CheckedUpload upload;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
