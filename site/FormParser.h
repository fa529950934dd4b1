#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The receiving side of the upload encoding. The body splits into pairs at "&" only, each pair at
// its first "="; "+" stands for a space and "%XY" for the byte XY. Strict: a pair without "=",
// an empty name, a "%" not followed by two hexadecimal digits, or a name given twice makes the
// whole body unusable, so that a damaged upload is never half read.
//
// A request costs at most about twice its size: a body with more pairs than `maxFields` is
// refused before any of it is decoded, and each name is checked by `acceptsName` as soon as it
// is decoded, before its value is.
namespace FormParser {

using Field = std::pair<QByteArray, QByteArray>;

struct Rules
{
    qsizetype maxFields;
    std::function<bool(QByteArrayView name)> acceptsName;
};

struct Result
{
    std::vector<Field> fields;
    QString error; // empty when the body was read whole
    bool ok() const { return error.isEmpty(); }
};

// The decoded text, or false in `ok` when an escape is broken.
QByteArray decode(QByteArrayView text, bool *ok);
Result parse(QByteArrayView body, const Rules &rules);

}
