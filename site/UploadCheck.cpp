/*
 * Validates the parsed fields of an upload into a CheckedUpload, or gives an error with an empty
 * upload. check refuses a field given twice, takes the eleven fixed fields, tests them in a fixed
 * order so that the first failure names the error, then takes the pieces 1 to across*down. Checker
 * keeps the fields by name, records each one taken, and keeps only the first failure reason. A
 * field never taken fails the upload at the end.
 */
#include "UploadCheck.h"

#include "MakerName.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {

// As register.html says: characters, whatever their length in UTF-8.
constexpr int MaxTextCharacters = 256;
constexpr int MaxPieces = UploadCheck::MaxPieces;

bool matches(const QByteArray &value, const char *pattern)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
    // fromLatin1 maps each byte to one character, so any non-ASCII byte fails these ASCII-only
    // patterns.
    return re.match(QString::fromLatin1(value)).hasMatch();
}

// Whether a typed text is usable: UTF-8 of at most MaxTextCharacters characters, none of them a
// control character. A tab, which a pasted text easily brings, becomes a space first.
bool takePlainText(QByteArray *value)
{
    value->replace('\t', ' ');
    // A UTF-8 character is at most four bytes, so more than 1024 bytes cannot be 256 characters;
    // this refuses a huge value before decoding it.
    if (value->size() > MaxTextCharacters * 4)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*value);
    if (utf8.hasError())
        return false;
    qsizetype characters = 0;
    // Counted by code point, not UTF-16 unit, so a character outside the BMP counts once; a line
    // break is a control character and is refused.
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return false;
        ++characters;
    }
    return characters <= MaxTextCharacters;
}

// Whether the bytes start and end as a whole image of that type does: the site never serves a
// page or a script under an image's name, nor a picture cut short by a body that ended early.
bool isWholeImage(const QByteArray &bytes, const QByteArray &type)
{
    if (type == "jpg" || type == "jpeg")
        return bytes.size() >= 5 && bytes.startsWith("\xFF\xD8\xFF") && bytes.endsWith("\xFF\xD9");
    if (type == "png") {
        static const QByteArray end("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
        // At least 20 bytes: the 8-byte start plus the 12-byte end, so the two tests never share
        // bytes.
        return bytes.size() >= 8 + end.size() && bytes.startsWith("\x89PNG\r\n\x1A\n")
            && bytes.endsWith(end);
    }
    if (type == "gif")
        return bytes.size() > 6 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
            && bytes.endsWith(';');
    return false;
}

int gridCount(const QByteArray &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    // The round trip through QByteArray::number refuses spellings such as "05" or "+5" that toInt
    // accepts. A value out of range or unparsable gives 0, which callers treat as bad.
    return ok && n >= 1 && n <= MaxPieces && QByteArray::number(n) == text ? n : 0;
}

struct Checker
{
    QHash<QByteArray, QByteArray> fields;
    QSet<QByteArray> used;
    QString error;

    bool fail(const QString &reason)
    {
        if (error.isEmpty())
            error = reason;
        return false;
    }
    // The value of a field the upload must carry.
    bool take(const QByteArray &name, QByteArray *value)
    {
        const auto it = fields.constFind(name);
        if (it == fields.constEnd())
            return fail(QStringLiteral("missing field %1").arg(QString::fromLatin1(name)));
        used.insert(name);
        *value = it.value();
        return true;
    }
};

}

bool UploadCheck::isUploadField(QByteArrayView name)
{
    static const QSet<QByteArray> single { "userid", "tags",    "html",    "pictid",
                                           "size",   "imgtype", "preview", "prefile",
                                           "addcat", "adult",   "filesi" };
    if (single.contains(name.toByteArray()))
        return true;
    for (const QByteArrayView prefix : { QByteArrayView("names"), QByteArrayView("files") }) {
        if (name.startsWith(prefix)) {
            const QByteArrayView index = name.sliced(prefix.size());
            bool ok = false;
            const int i = index.toInt(&ok);
            // Example: "names0" and "names07" fail on the first digit, "names401" exceeds 20*20 =
            // 400, and a bare "names" fails toInt before index[0] is read.
            return ok && i >= 1 && i <= MaxPieces * MaxPieces && index[0] != '0' && index[0] != '+';
        }
    }
    return false;
}

UploadCheck UploadCheck::check(const std::vector<FormParser::Field> &list)
{
    UploadCheck result;
    Checker in;
    for (const auto &[name, value] : list) {
        if (in.fields.contains(name)) {
            result.error = QStringLiteral("field %1 given twice").arg(QString::fromLatin1(name));
            return result;
        }
        in.fields.insert(name, value);
    }

    CheckedUpload &up = result.upload;
    QByteArray userId, html, imgType, preview, prefile, addcat, adult, filesi;
    const bool present = in.take("userid", &userId) && in.take("tags", &up.tags)
        && in.take("html", &html) && in.take("pictid", &up.pictureId) && in.take("size", &up.size)
        && in.take("imgtype", &imgType) && in.take("preview", &preview)
        && in.take("prefile", &prefile) && in.take("addcat", &addcat) && in.take("adult", &adult)
        && in.take("filesi", &filesi);
    // Example: "4x3" gives across 4 and down 3, while "x3", "4x" and "4x3x2" leave a side at 0 and
    // fail as a bad size.
    const qsizetype x = up.size.indexOf('x');
    const int across = x > 0 ? gridCount(up.size.first(x)) : 0;
    const int down = x > 0 ? gridCount(up.size.sliced(x + 1)) : 0;

    // Each fail returns false, so the chain stops at the first broken rule. When present is false,
    // take has already set the error. The preview is tested against the type after the last dot in
    // its own name, which the pattern before guarantees, not against imgtype.
    const bool valid = present
        && (takePlainText(&userId)
            || in.fail(QStringLiteral("the user id must be at most 256 characters of text")))
        && (takePlainText(&up.tags)
            || in.fail(QStringLiteral("the tags must be at most 256 characters of text")))
        && (!html.isEmpty() || in.fail(QStringLiteral("empty page")))
        && (matches(up.pictureId, "[0-9a-f]{32}") || in.fail(QStringLiteral("bad picture id")))
        && ((across > 0 && down > 0) || in.fail(QStringLiteral("bad size")))
        && (matches(imgType, "jpg|jpeg|png|gif") || in.fail(QStringLiteral("bad image type")))
        && (matches(preview, "[A-Za-z0-9_-]{1,40}\\.(jpg|jpeg|png|gif)")
            || in.fail(QStringLiteral("bad preview name")))
        && (isWholeImage(prefile, preview.sliced(preview.lastIndexOf('.') + 1))
            || in.fail(QStringLiteral("preview is no whole image")))
        && (((addcat == "0" || addcat == "1") && (adult == "0" || adult == "1"))
            || in.fail(QStringLiteral("bad flags")))
        && (filesi == QByteArray::number(across * down)
            || in.fail(QStringLiteral("piece count does not match the size")));
    if (!valid) {
        result.error = in.error;
        up = CheckedUpload();
        return result;
    }
    // The user id may be a maker's private key: only its hash goes any further.
    up.makerKey = MakerKey::hash(userId);
    up.addCatalog = addcat == "1";
    up.adult = adult == "1";
    // The page and preview go first, so files[1] is the preview when the piece loop compares
    // names.
    up.files.push_back({ QStringLiteral("puzzle.htm"), html });
    up.files.push_back({ QString::fromLatin1(preview), prefile });

    QSet<QByteArray> names;
    for (int i = 1; i <= across * down; ++i) {
        const QByteArray index = QByteArray::number(i);
        QByteArray name, bytes;
        if (!in.take("names" + index, &name) || !in.take("files" + index, &bytes))
            break;
        if (!matches(name, "[0-9a-f]{6}"))
            in.fail(QStringLiteral("bad piece name %1").arg(i));
        else if (names.contains(name))
            in.fail(QStringLiteral("piece name %1 given twice").arg(i));
        else if (!isWholeImage(bytes, imgType))
            in.fail(QStringLiteral("piece %1 is no whole image").arg(i));
        if (!in.error.isEmpty())
            break;
        names.insert(name);
        const QString fileName = QString::fromLatin1(name + '.' + imgType);
        // Example: preview "abc123.png" with imgtype png and a piece named "abc123" would
        // overwrite the preview in the folder.
        if (fileName == up.files[1].name) {
            in.fail(QStringLiteral("piece %1 has the preview's name").arg(i));
            break;
        }
        up.files.push_back({ fileName, bytes });
    }
    // Example: in a 2x2 upload, "names5" passes isUploadField but is never taken, so used is
    // smaller than fields and the upload fails.
    if (in.error.isEmpty() && in.used.size() != in.fields.size())
        in.fail(QStringLiteral("unexpected fields"));
    if (!in.error.isEmpty()) {
        result.error = in.error;
        up = CheckedUpload();
    }
    return result;
}
