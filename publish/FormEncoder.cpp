/*
 * Builds the upload's form body. A table of 256 flags, filled at compile time from the escaped
 * characters, decides for each byte whether encode() writes a percent escape, a plus for a space,
 * or the byte itself. encodeForm() encodes each name and value and joins the pairs.
 */
#include "FormEncoder.h"

#include <array>

namespace {

// The escaped characters; "%" comes first so that the escapes put in are not escaped again.
constexpr char Escaped[] = "%&=,/\\][{}`~-_()*^$#!+\r\n";
static_assert(sizeof(Escaped) - 1 == 24);

constexpr std::array<bool, 256> escapeTable()
{
    std::array<bool, 256> table {};
    // The range loop also visits the literal's terminating zero; skipping it keeps byte 0x00
    // unescaped.
    for (const char c : Escaped) {
        if (c != '\0')
            table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}
constexpr std::array<bool, 256> MustEscape = escapeTable();

}

namespace FormEncoder {

QByteArray encode(QByteArrayView text)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    QByteArray out;
    // A guess at the escapes' extra bytes; a body with more escapes only makes the array grow.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (MustEscape[byte]) {
            out += '%';
            // The high nibble, then the low one: ',' (0x2C) becomes "%2C".
            out += HexDigits[byte >> 4];
            out += HexDigits[byte & 0xF];
        } else if (c == ' ') {
            out += '+';
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray encodeForm(const FormMap &form)
{
    QByteArray body;
    for (const auto &[name, value] : form) {
        if (!body.isEmpty())
            body += '&';
        body += encode(name);
        body += '=';
        body += encode(value);
    }
    return body;
}

}
