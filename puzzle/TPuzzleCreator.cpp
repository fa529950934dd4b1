#include "TPuzzleCreator.h"

#include "AreaScaler.h"
#include "EarlierPuzzle.h"
#include "Orientation.h"
#include "PictureDecoder.h"
#include "PictureFile.h"
#include "PieceName.h"
#include "PuzzleCode.h"
#include "StagedFiles.h"
#include "TCompactra.h"
#include "ZorenDigest.h"

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSet>
#include <QUrl>

namespace {

// The puzzle picture is drawn in bands, but its pieces and the page must
// stay reasonable.
constexpr qint64 MaxPuzzlePixels = 40'000'000;
// Tries at a free name for a piece whose name is taken.
constexpr int MaxRenames = 1000;
// The page stage: the preview, the page, the move into place.
constexpr int PageSteps = 3;

constexpr char StartMarker[] = "//compactra_start";
constexpr char EndMarker[] = "//compactra_end";

bool writeJpeg(const QImage &image, const QString &path, int quality)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return false;
    return file.flush() && file.error() == QFileDevice::NoError;
}

void replaceFirst(QByteArray &text, const char *placeholder, const QByteArray &value)
{
    const qsizetype at = text.indexOf(placeholder);
    if (at >= 0)
        text.replace(at, qsizetype(std::strlen(placeholder)), value);
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

// Copies the piece-wide rectangle at column x of `band` into `piece`.
void copyPiece(const QImage &band, int x, QImage &piece)
{
    const size_t rowBytes = size_t(piece.width()) * 4;
    for (int row = 0; row < piece.height(); ++row)
        std::memcpy(piece.scanLine(row), band.constScanLine(row) + size_t(x) * 4, rowBytes);
}

// The rows of a picture decoded whole.
class ImageRows : public PictureRows
{
public:
    explicit ImageRows(QImage image)
        : m_image(std::move(image))
    { }
    QSize size() const override { return m_image.size(); }
    QImage::Format format() const override { return m_image.format(); }
    const uchar *next() override
    {
        return m_row < m_image.height() ? m_image.constScanLine(m_row++) : nullptr;
    }
    bool failed() const override { return false; }

private:
    QImage m_image;
    int m_row = 0;
};

// Premultiplied pixels made opaque over `background`, where the picture has
// transparent parts.
void flatten(uchar *row, int width, QRgb background)
{
    auto *pixels = reinterpret_cast<QRgb *>(row);
    for (int x = 0; x < width; ++x) {
        const QRgb p = pixels[x];
        const int behind = 255 - qAlpha(p);
        if (behind == 0)
            continue;
        pixels[x] = qRgb(qRed(p) + qRed(background) * behind / 255,
                         qGreen(p) + qGreen(background) * behind / 255,
                         qBlue(p) + qBlue(background) * behind / 255);
    }
}

// The puzzle picture: the image scaled into the rectangle at (B, B) inside a
// frame of the border colour, the caption in the bottom frame. Drawn in bands
// of rows, top to bottom, so that it never needs to exist whole.
class FramedPicture
{
public:
    // The image comes either row by row from `innerRows` (top to bottom,
    // inner.width() pixels each) or whole as `scaled`.
    FramedPicture(QSize size, int border, QSize inner, const QColor &borderColor,
                  const QString &caption, const QImage &device,
                  std::function<void(uchar *)> innerRows, QImage scaled)
        : m_inner(QPoint(border, border), inner)
        , m_borderColor(borderColor)
        , m_caption(caption)
        , m_font(QStringLiteral("DejaVu Sans"))
        , m_innerRows(std::move(innerRows))
        , m_scaled(std::move(scaled))
    {
        // Bold 11 points, right-aligned 2 x B from the right edge, baseline 9
        // pixels above the bottom edge.
        m_font.setPointSize(11);
        m_font.setBold(true);
        const QFontMetrics metrics(m_font, &device);
        m_captionAt = QPoint(size.width() - metrics.horizontalAdvance(caption) - 2 * border,
                             size.height() - 9);
        m_captionRows = { m_captionAt.y() - 1 - metrics.ascent() - 1,
                          m_captionAt.y() + metrics.descent() + 1 };
    }

    // Draws the rows from `top` on into `band`; bands come top to bottom
    // without gaps.
    void draw(QImage &band, int top)
    {
        band.fill(m_borderColor);
        const int bottom = top + band.height();
        const int from = qMax(top, m_inner.top());
        const int to = qMin(bottom, m_inner.top() + m_inner.height());
        if (m_innerRows && !m_inner.isEmpty()) {
            for (int y = from; y < to; ++y)
                m_innerRows(band.scanLine(y - top) + size_t(m_inner.left()) * 4);
        }
        const bool scaled = !m_scaled.isNull() && from < to;
        const bool caption = m_captionRows.first < bottom && m_captionRows.second >= top;
        if (!scaled && !caption)
            return;
        QPainter painter(&band);
        painter.translate(0, -top);
        if (scaled) {
            painter.drawImage(QPoint(m_inner.left(), from), m_scaled,
                              QRect(0, from - m_inner.top(), m_inner.width(), to - from));
        }
        if (caption) {
            // White text with a black shadow.
            painter.setFont(m_font);
            painter.setPen(Qt::black);
            painter.drawText(m_captionAt, m_caption);
            painter.setPen(Qt::white);
            painter.drawText(m_captionAt - QPoint(1, 1), m_caption);
        }
    }

private:
    QRect m_inner;
    QColor m_borderColor;
    QString m_caption;
    QFont m_font;
    QPoint m_captionAt;
    std::pair<int, int> m_captionRows;
    std::function<void(uchar *)> m_innerRows;
    QImage m_scaled;
};

// The preview image drawn over white, where the picture has transparent parts.
QImage opaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter(&out).drawImage(0, 0, image);
    return out;
}

} // namespace

TPuzzleCreator::TPuzzleCreator() = default;

TPuzzleCreator::TPuzzleCreator(Inputs inputs)
    : PuzzleInputs(std::move(inputs))
{ }

TPuzzleCreator::~TPuzzleCreator() = default;

QString TPuzzleCreator::CryptFileName(const QString &key)
{
    return pieceName(key, LengthFileName);
}

QByteArray TPuzzleCreator::templateText() const
{
    return puzzlecode();
}

void TPuzzleCreator::puzzleRowsDrawn(const QImage &, int) { }

QStringList TPuzzleCreator::pieceNames(const Inputs &in)
{
    QStringList names;
    QSet<QString> taken;
    for (int j = 0; j < in.PiecesVer; ++j) {
        for (int i = 0; i < in.PiecesHor; ++i) {
            const QString key
                = in.PathToImage + QString::number(i) + QLatin1Char('-') + QString::number(j);
            QString name = CryptFileName(key);
            for (int n = 1; taken.contains(name); ++n) {
                if (n > MaxRenames)
                    return {};
                name = pieceName(key + QLatin1Char('~') + QString::number(n), in.LengthFileName);
            }
            taken.insert(name);
            names << name;
        }
    }
    return names;
}

QStringList TPuzzleCreator::otherFiles(const Inputs &in, const QStringList &pieces,
                                       const EarlierPuzzle &earlier)
{
    QStringList written { QStringLiteral("preview.jpg"), QStringLiteral("puzzle.htm") };
    if (in.imgType.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0) {
        for (const QString &name : pieces)
            written << name + QLatin1Char('.') + in.imgType;
    }
    QStringList others;
    for (const QString &name : std::as_const(written)) {
        if (!earlier.files().contains(name) && QFileInfo::exists(in.PathToStore + name))
            others << name;
    }
    others.sort();
    return others;
}

QStringList TPuzzleCreator::otherFiles()
{
    Inputs in(*this);
    if (!in.PathToStore.isEmpty() && !in.PathToStore.endsWith(QLatin1Char('/'))
        && !in.PathToStore.endsWith(QDir::separator()))
        in.PathToStore += QLatin1Char('/');
    if (in.PiecesHor < 1 || in.PiecesVer < 1 || in.LengthFileName < 1 || in.LengthFileName > 32
        || !QFileInfo(in.PathToStore).isDir())
        return {};
    return otherFiles(in, pieceNames(in), EarlierPuzzle(in.PathToStore, in.LengthFileName));
}

QString TPuzzleCreator::fail(const QString &reason)
{
    m_lastError = reason;
    return {};
}

// The page: the template with its placeholders filled in their fixed order,
// then the marked script compressed.
QByteArray TPuzzleCreator::pageText(const Inputs &in, int u, int v, const QString &puzzleFiles,
                                    const QString &thumbFileName) const
{
    QByteArray text = templateText();
    const QByteArray width = number(in.PuzzleWidth);
    const QByteArray height = number(in.PuzzleHeight);
    replaceFirst(text, "$title", in.HtmlTitle.toUtf8());
    replaceFirst(text, "$puzzlewidth", width);
    replaceFirst(text, "$puzzleheight", height);
    replaceFirst(text, "$piecewidth", number(u));
    replaceFirst(text, "$pieceheight", number(v));
    replaceFirst(text, "$piecehor", number(in.PiecesHor));
    replaceFirst(text, "$piecever", number(in.PiecesVer));
    replaceFirst(text, "$pictures", puzzleFiles.toUtf8());
    replaceFirst(text, "$ext", in.imgType.toUtf8());
    replaceFirst(
        text, "$framecolor",
        (Hex2(in.FrameColor.red()) + Hex2(in.FrameColor.green()) + Hex2(in.FrameColor.blue()))
            .toUtf8());
    replaceFirst(text, "$puzzlewidth", width);
    replaceFirst(text, "$puzzleheight", height);
    // The messages come from language files and stand in the page's markup, attributes included.
    replaceFirst(text, "$msgcongratul", in.MsgCongratul.toHtmlEscaped().toUtf8());
    replaceFirst(text, "$msgtimestart", in.MsgTimestart.toHtmlEscaped().toUtf8());
    replaceFirst(text, "$msgstartagain", in.MsgStartagain.toHtmlEscaped().toUtf8());
    text.replace("$msgtimeprocess", in.MsgTimeprocess.toHtmlEscaped().toUtf8());
    replaceFirst(text, "$thumbimg",
                 "<tr><td align=\"center\"><img src=\"" + thumbFileName.toUtf8()
                     + "\" alt=\"Original image\" width=\"" + number(in.ThumbWidth)
                     + "\"></td></tr>");

    const qsizetype start = text.indexOf(StartMarker);
    if (start >= 0) {
        const qsizetype end = text.indexOf(EndMarker);
        if (end > start) {
            const qsizetype from = start + qsizetype(sizeof(StartMarker) - 1);
            const QByteArray script = text.mid(from, end - from);
            text.replace(start, end + qsizetype(sizeof(EndMarker) - 1) - start,
                         TCompactra().CompressJS(script, "kv"));
        }
    }

    return text;
}

struct TPuzzleCreator::Run
{
    explicit Run(TPuzzleCreator &creator)
        : c(creator)
        , in(creator)
    { }

    bool checkSettings();
    bool readPicture();
    bool draw();
    bool writePieces();
    bool writePreview();
    bool writePage();
    bool moveIntoPlace();
    void removeEarlierPieces();

    bool nameThePieces();
    // Tells the step; false (the run cancelled) when asked to stop.
    bool step(Stage stage, int done, int total);
    bool cancelled();
    bool fail(Failure kind, const QString &reason)
    {
        failure = kind;
        error = reason;
        return false;
    }
    bool scaleTurned();
    bool feed(const uchar *&innerDone);
    void nextInnerRow(uchar *out);

    TPuzzleCreator &c;
    Inputs in;
    Failure failure = Failure::None;
    QString error;
    int W = 0, H = 0, B = 0; // puzzle picture and frame
    int u = 0, v = 0; // piece
    QSize thumbSize, inner;
    std::unique_ptr<PictureFile> file;
    std::unique_ptr<PictureDecoder> decoder;
    // The picture upright, streamed from the top into both scalings...
    std::unique_ptr<PictureRows> rows;
    bool transparent = false;
    std::optional<AreaScaler> thumbScaler, innerScaler;
    int thumbRow = 0;
    // ...or scaled beforehand (innerScaled then drawn whole).
    QImage thumb, innerScaled;
    bool writesPieces = true;
    QImage band, piece;
    std::optional<FramedPicture> framed;
    QStringList names; // the pieces', row by row
    std::optional<EarlierPuzzle> earlier;
    QString puzzleFiles;
    QByteArray page;
    QString pagePath;
    // Last, so that it is gone (removing what was not moved into place)
    // before anything else.
    std::unique_ptr<StagedFiles> output;
};

bool TPuzzleCreator::Run::checkSettings()
{
    const QFileInfo imageInfo(in.PathToImage);
    if (in.PathToImage.isEmpty() || !imageInfo.isFile())
        return fail(Failure::NoImage, QStringLiteral("no such image file: %1").arg(in.PathToImage));

    // The folder must exist; a path to it without the separator gets one.
    const QFileInfo folderInfo(in.PathToStore);
    if (in.PathToStore.isEmpty() || !folderInfo.isDir())
        return fail(Failure::NoFolder, QStringLiteral("no such folder: %1").arg(in.PathToStore));
    if (!in.PathToStore.endsWith(QLatin1Char('/')) && !in.PathToStore.endsWith(QDir::separator()))
        in.PathToStore += QLatin1Char('/');

    W = in.PuzzleWidth;
    H = in.PuzzleHeight;
    B = in.BorderSize;
    if (W <= 0 || H <= 0 || qint64(W) * H > MaxPuzzlePixels)
        return fail(Failure::Unusable, QStringLiteral("unusable puzzle size %1x%2").arg(W).arg(H));
    if (in.PiecesHor < 1 || in.PiecesVer < 1 || in.PiecesHor > W || in.PiecesVer > H)
        return fail(
            Failure::Unusable,
            QStringLiteral("unusable piece counts %1x%2").arg(in.PiecesHor).arg(in.PiecesVer));
    if (in.ThumbWidth < 1)
        return fail(Failure::Unusable,
                    QStringLiteral("unusable preview width %1").arg(in.ThumbWidth));
    if (B < 0)
        return fail(Failure::Unusable, QStringLiteral("unusable border size %1").arg(B));
    if (in.LengthFileName < 1 || in.LengthFileName > 32)
        return fail(Failure::Unusable,
                    QStringLiteral("unusable name length %1").arg(in.LengthFileName));

    if (!nameThePieces())
        return false;
    output = std::make_unique<StagedFiles>(in.PathToStore);
    // Another run in the folder is waited for, as long as nobody asks to stop.
    if (!output->claim([this] { return c.cancelRequested && c.cancelRequested(); })) {
        if (output->stopped())
            return fail(Failure::Cancelled, QStringLiteral("cancelled"));
        return fail(output->busy() ? Failure::Busy : Failure::CannotWrite, output->error());
    }
    // Read once the folder is ours: what the earlier puzzle consists of, and so what may be
    // replaced without asking and removed when the new page is in place.
    earlier.emplace(in.PathToStore, in.LengthFileName);
    const QStringList others = c.otherFiles(in, names, *earlier);
    if (!others.isEmpty() && !in.replaceOtherFiles)
        return fail(Failure::OtherFiles,
                    QStringLiteral("would replace files that are no puzzle's: %1")
                        .arg(others.join(QStringLiteral(", "))));
    return true;
}

bool TPuzzleCreator::Run::step(Stage stage, int done, int total)
{
    if (c.onStep)
        c.onStep(Step { stage, done, total });
    return !cancelled();
}

bool TPuzzleCreator::Run::cancelled()
{
    if (!c.cancelRequested || !c.cancelRequested())
        return false;
    fail(Failure::Cancelled, QStringLiteral("cancelled"));
    return true;
}

// Two keys may share their digits; a later piece must not overwrite an earlier one, so it gets a
// name derived further. Short names can run out.
bool TPuzzleCreator::Run::nameThePieces()
{
    const QStringList made = c.pieceNames(in);
    if (made.isEmpty() && qint64(in.PiecesHor) * in.PiecesVer > 0)
        return fail(Failure::Unusable,
                    QStringLiteral("no free piece name for %1").arg(in.PathToImage));
    names = made;
    return true;
}

// Reads the file once: its bytes give the digest and the picture. Decodes
// no larger than the puzzle picture and the preview need and, where the
// format allows, row by row without holding the picture whole.
bool TPuzzleCreator::Run::readPicture()
{
    if (!step(Stage::Reading, 0, 2))
        return false;
    file = std::make_unique<PictureFile>(in.PathToImage);
    if (!file->error().isEmpty())
        return fail(Failure::NotAPicture, file->error());
    c.md5picture = file->md5();
    if (!step(Stage::Reading, 1, 2))
        return false;
    const PictureFile *bytes = file.get();
    decoder = std::make_unique<PictureDecoder>(
        file->bytes(), in.PathToImage, [bytes](qint64 offset) { bytes->releaseBefore(offset); });
    const QSize full = decoder->fullSize();
    if (!full.isValid())
        return fail(Failure::NotAPicture, decoder->error());

    thumbSize
        = QSize(in.ThumbWidth,
                qMax(1, int(double(qint64(in.ThumbWidth) * full.height()) / double(full.width()))));
    inner = QSize(qMax(0, int(W - 2.2 * B)), qMax(0, int(H - 2.2 * B)));
    const QSize needed = inner.expandedTo(thumbSize);
    const auto covers = [&](QSize size) {
        return size.width() >= needed.width() && size.height() >= needed.height();
    };
    c.ThumbHeight = thumbSize.height();

    if (covers(full)) {
        rows = decoder->rows(needed);
        if (!rows && !decoder->error().isEmpty())
            return fail(Failure::NotAPicture, decoder->error());
        if (rows && decoder->orientation() != 1)
            return scaleTurned();
    }
    if (!rows) {
        QImage whole = decoder->whole(needed);
        if (whole.isNull())
            return fail(Failure::NotAPicture, decoder->error());
        if (whole.format() == QImage::Format_RGB32 && covers(whole.size())) {
            rows = std::make_unique<ImageRows>(std::move(whole));
        } else {
            // Enlarging, or transparent parts drawn over the frame colour.
            thumb
                = opaque(whole.scaled(thumbSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            if (!inner.isEmpty())
                innerScaled = whole.scaled(inner, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return true;
        }
    }
    thumb = QImage(thumbSize, QImage::Format_RGB32);
    thumbScaler.emplace(rows->size(), thumbSize);
    if (!inner.isEmpty())
        innerScaler.emplace(rows->size(), inner);
    transparent = rows->format() != QImage::Format_RGB32;
    return true;
}

// Rows that come turned from upright are shrunk as they are stored (area
// scaling does not care which way round) and the two small results turned.
bool TPuzzleCreator::Run::scaleTurned()
{
    const int orientation = decoder->orientation();
    const QSize thumbStored = Orientation::turned(thumbSize, orientation);
    const QSize innerStored = Orientation::turned(inner, orientation);
    QImage thumbTurned(thumbStored, rows->format());
    QImage innerTurned;
    AreaScaler thumbShrink(rows->size(), thumbStored);
    std::optional<AreaScaler> innerShrink;
    if (!inner.isEmpty()) {
        innerTurned = QImage(innerStored, rows->format());
        innerShrink.emplace(rows->size(), innerStored);
    }
    // The whole picture is decoded here: a request to stop is heard every so many rows.
    constexpr int RowsBetweenChecks = 256;
    int thumbY = 0, innerY = 0;
    for (int n = 1; !thumbShrink.finished() || (innerShrink && !innerShrink->finished()); ++n) {
        if (n % RowsBetweenChecks == 0 && cancelled())
            return false;
        const uchar *row = rows->next();
        if (!row)
            return fail(Failure::NotAPicture, decoder->notUsable());
        if (const uchar *done = thumbShrink.addRow(row))
            std::memcpy(thumbTurned.scanLine(thumbY++), done, size_t(thumbStored.width()) * 4);
        if (innerShrink) {
            if (const uchar *done = innerShrink->addRow(row))
                std::memcpy(innerTurned.scanLine(innerY++), done, size_t(innerStored.width()) * 4);
        }
    }
    rows.reset();
    thumb = opaque(Orientation::turned(thumbTurned, orientation));
    innerScaled = Orientation::turned(innerTurned, orientation);
    return true;
}

// Takes one more source row into both scalings; false when there is none
// (the end, or broken data). `innerDone` gets an inner row it completes.
bool TPuzzleCreator::Run::feed(const uchar *&innerDone)
{
    const uchar *row = rows->next();
    if (!row)
        return false;
    if (const uchar *done = thumbScaler->addRow(row)) {
        uchar *out = thumb.scanLine(thumbRow++);
        std::memcpy(out, done, size_t(thumbSize.width()) * 4);
        if (transparent)
            flatten(out, thumbSize.width(), qRgb(255, 255, 255));
    }
    if (innerScaler)
        innerDone = innerScaler->addRow(row);
    return true;
}

void TPuzzleCreator::Run::nextInnerRow(uchar *out)
{
    const uchar *done = nullptr;
    while (!done && feed(done)) { }
    if (!done)
        return;
    std::memcpy(out, done, size_t(inner.width()) * 4);
    if (transparent)
        flatten(out, inner.width(), in.BorderColor.rgb());
}

// Pieces: equal u x v rectangles of the puzzle picture; the columns and rows
// that do not divide evenly belong to none. The picture is drawn one row of
// pieces at a time into one reused band, and each piece copied out of it
// into one reused piece picture.
bool TPuzzleCreator::Run::draw()
{
    u = int(double(W) / in.PiecesHor);
    v = int(double(H) / in.PiecesVer);
    writesPieces = in.imgType.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0;
    if (!writesPieces)
        return true;
    band = QImage(W, v, QImage::Format_RGB32);
    piece = QImage(u, v, QImage::Format_RGB32);
    if (band.isNull() || piece.isNull())
        return fail(Failure::Unusable, QStringLiteral("unusable puzzle size %1x%2").arg(W).arg(H));
    std::function<void(uchar *)> innerRows;
    if (rows)
        innerRows = [this](uchar *out) { nextInnerRow(out); };
    framed.emplace(QSize(W, H), B, inner, in.BorderColor, in.MsgInfo, band, std::move(innerRows),
                   std::move(innerScaled));
    return true;
}

bool TPuzzleCreator::Run::writePieces()
{
    const int total = in.PiecesHor * in.PiecesVer;
    if (!step(Stage::Pieces, 0, total))
        return false;
    for (int j = 0; j < in.PiecesVer; ++j) {
        if (writesPieces) {
            framed->draw(band, j * v);
            if (rows && rows->failed())
                return fail(Failure::NotAPicture, decoder->notUsable());
            c.puzzleRowsDrawn(band, j * v);
        }
        for (int i = 0; i < in.PiecesHor; ++i) {
            const QString &name = names.at(j * in.PiecesHor + i);
            puzzleFiles += name;
            if (writesPieces) {
                copyPiece(band, i * u, piece);
                const QString fileName = name + QLatin1Char('.') + in.imgType;
                if (!writeJpeg(piece, output->stage(fileName), in.JpgQuality))
                    return fail(Failure::CannotWrite,
                                QStringLiteral("cannot write %1").arg(in.PathToStore + fileName));
            }
            if (!step(Stage::Pieces, j * in.PiecesHor + i + 1, total))
                return false;
        }
    }
    framed.reset();
    band = QImage();
    piece = QImage();
    return true;
}

bool TPuzzleCreator::Run::writePreview()
{
    if (!step(Stage::Page, 0, PageSteps))
        return false;
    // The rest of the source, below the last row of pieces.
    if (rows) {
        const uchar *ignored = nullptr;
        while (!thumbScaler->finished() && feed(ignored)) { }
        if (rows->failed() || !thumbScaler->finished())
            return fail(Failure::NotAPicture, decoder->notUsable());
    }
    rows.reset();
    decoder.reset();
    file.reset();
    if (!writeJpeg(thumb, output->stage(QStringLiteral("preview.jpg")), in.JpgQuality))
        return fail(Failure::CannotWrite,
                    QStringLiteral("cannot write %1preview.jpg").arg(in.PathToStore));
    thumb = QImage();
    return true;
}

bool TPuzzleCreator::Run::writePage()
{
    if (!step(Stage::Page, 1, PageSteps))
        return false;
    page = c.pageText(in, u, v, puzzleFiles, QStringLiteral("preview.jpg"));
    pagePath = in.PathToStore + QStringLiteral("puzzle.htm");
    QFile out(output->stage(QStringLiteral("puzzle.htm")));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page) != page.size()
        || !out.flush())
        return fail(Failure::CannotWrite, QStringLiteral("cannot write %1").arg(pagePath));
    return true;
}

// The pieces and the preview first, the page last: until it is in place, an
// earlier page still finds its own pieces.
bool TPuzzleCreator::Run::moveIntoPlace()
{
    // The last chance to stop: once files move, the run completes.
    if (!step(Stage::Page, 2, PageSteps))
        return false;
    if (!output->commit())
        return fail(Failure::CannotWrite, output->error());
    removeEarlierPieces();
    if (c.onStep)
        c.onStep(Step { Stage::Page, PageSteps, PageSteps });
    return true;
}

// Once the new page is in place nothing refers to the earlier puzzle's other pieces.
void TPuzzleCreator::Run::removeEarlierPieces()
{
    QSet<QString> kept;
    for (const QString &name : std::as_const(names))
        kept.insert(name + QLatin1Char('.') + in.imgType);
    for (const QString &piece : earlier->pieces()) {
        if (!kept.contains(piece) && QFileInfo(in.PathToStore + piece).isFile())
            QFile::remove(in.PathToStore + piece);
    }
}

TPuzzleCreator::Results TPuzzleCreator::takeResults()
{
    Results results;
    static_cast<PuzzleOutputs &>(results) = std::move(static_cast<PuzzleOutputs &>(*this));
    results.PathToImage = PathToImage;
    results.PathToStore = PathToStore;
    results.error = m_lastError;
    results.failure = m_failure;
    return results;
}

void TPuzzleCreator::setResults(Results results)
{
    static_cast<PuzzleOutputs &>(*this) = std::move(static_cast<PuzzleOutputs &>(results));
    PathToImage = std::move(results.PathToImage);
    PathToStore = std::move(results.PathToStore);
    m_lastError = std::move(results.error);
    m_failure = results.failure;
}

QString TPuzzleCreator::Create()
{
    HtmlCode.clear();
    m_lastError.clear();
    m_failure = Failure::None;
    Run run(*this);
    const bool done = run.checkSettings() && run.readPicture() && run.draw() && run.writePieces()
        && run.writePreview() && run.writePage() && run.moveIntoPlace();
    if (!done) {
        m_failure = run.failure;
        return fail(run.error);
    }

    // The folder as the run used it (with its separator): the upload finds the files there.
    PathToStore = run.in.PathToStore;
    HtmlCode = run.page;
    ThumbFileName = QStringLiteral("preview.jpg");
    PuzzleFiles = run.puzzleFiles;
    PuzzleFileName = QUrl::fromLocalFile(QFileInfo(run.pagePath).absoluteFilePath()).toString();
    return PuzzleFileName;
}
