#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

// The receiving side of the upload encoding. The body splits into pairs at "&" only, each pair at
// its first "="; "+" stands for a space and "%XY" for the byte XY. Strict: a pair without "=",
// an empty name, a "%" not followed by two hexadecimal digits, or a name given twice makes the
// whole body unusable (nothing), so that a damaged upload is never half read.
namespace FormParser {

using Field = std::pair<QByteArray, QByteArray>;

std::optional<QByteArray> decode(QByteArrayView text);
std::optional<std::vector<Field>> parse(QByteArrayView body);

}
