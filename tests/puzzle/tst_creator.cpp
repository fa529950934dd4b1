/*
 * Tests the puzzle creator end to end: each test builds an input picture in a temporary folder,
 * sets a TestableCreator's picture, folder, size and grid, calls Create and checks the in-memory
 * picture, the piece files, the preview, the page text and the kept results. Helpers in the
 * anonymous namespace make image bytes, broken ones included, and compare images and folder
 * contents. Data functions pass rows as sizes, byte arrays or std::function values, which is why
 * those function types are registered as metatypes. initTestCase must run first because every test
 * reads m_dir and m_image. Tests that write files give them their own subfolder through
 * makeFolder.
 */
#include "PictureFixtures.h"
#include "PieceName.h"
#include "PuzzleFit.h"
#include "StagedFiles.h"
#include "TCompactra.h"
#include "TestRegistry.h"
#include "TestableCreator.h"
#include "UprightPicture.h"

#include <csignal>
#include <functional>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSet>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// A 16 x 12 GIF of eight colours.
const QByteArray TinyGif = QByteArray::fromHex(
    "4749463839611000 0c00f10000e80017 a2005d5d00a21700 e821f90400000000 002c000000001000"
    "0c0000022d848fa9 8b916e1c04325449 a9ddbc7b2b6ca118 08a1799a25baa2ee 6b0e823cd7a88ccf"
    "03bef7bc0f0c0a87 bb02003b");

// Serialises an image into memory in the named format. Nothing touches the disk, so rows can hold
// the bytes or cut them short.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The comparison is on contents, so only "jpg" gets quality 95. "jpeg" (as produced by
    // kind.mid(10) for "truncated jpeg") and every other format get the writer's default, -1.
    image.save(&buffer, format, format == QByteArrayLiteral("jpg") ? 95 : -1);
    return bytes;
}

// Four bytes, most significant first, as PNG stores chunk lengths and CRCs. For example, 13 gives
// 00 00 00 0D.
QByteArray bigEndian(quint32 value)
{
    return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
}

// The standard reflected CRC-32 that PNG chunks carry, worked out bit by bit with no table. It
// starts from all ones and is inverted at the end.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise. The polynomial
        // is therefore xored in only for a set bit, with no branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims 100000 x 100000 pixels.
QByteArray absurdPng()
{
    // The length counts the data only, not the type. The CRC covers type plus data. For IEND the
    // data is empty, so its length field is four zero bytes.
    const auto chunk = [](const QByteArray &type, const QByteArray &data) {
        return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
    };
    // The thirteen bytes of header data. badInput checks that a reader reports 100000 x 100000
    // from them before the run is tried.
    const QByteArray ihdr = QByteArray::fromHex("000186a0000186a00802000000");
    // The signature, then the header. The image data chunk holds only 64 zero bytes, far too few
    // for the claimed size, so only the header is believable.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr)
        + chunk("IDAT", QByteArray(64, '\0')) + chunk("IEND", {});
}

// True only if the file opened and every byte was written. Empty bytes write 0 of 0 and still
// succeed, which is how the "empty file" row makes a zero-length file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The mean absolute difference per colour channel, in the range 0 to 255. Images of different
// sizes return the maximum, so any tolerance check on them fails.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both images are converted to RGB32, so alpha is ignored and each scan line can be read as an
    // array of QRgb.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 255;
    qint64 total = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            total += qAbs(qRed(p[c]) - qRed(q[c])) + qAbs(qGreen(p[c]) - qGreen(q[c]))
                + qAbs(qBlue(p[c]) - qBlue(q[c]));
        }
    }
    // Divides by three channels times the pixel count. For example, a 2 x 2 pair differing only by
    // 30 in the red of one pixel gives 30 / 12 = 2.5.
    return double(total) / (3.0 * x.width() * x.height());
}

// Names and digests of the files in a folder, to see that none changed.
QStringList contents(const QString &folder)
{
    QStringList out;
    // Hidden and system files are included, so leftover staging files show up. Sorting by name
    // lets two listings be compared directly. Folders are not listed.
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : entries) {
        QFile file(info.filePath());
        file.open(QIODevice::ReadOnly);
        // Each line is the file name, a space and the MD5 of the file's bytes. A file whose
        // contents change under the same name therefore changes its line.
        out << info.fileName() + QLatin1Char(' ')
                + QString::fromLatin1(
                    QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    }
    return out;
}

using Maker = std::function<QByteArray()>;
// Puts what a row needs into an output folder.
using Arrange = std::function<void(const QString &folder)>;
// The largest file a run may write, from the sizes of the files a run writes.
using Limit = std::function<qint64(qint64 largestPiece, qint64 preview, qint64 page)>;

} // namespace

// These declarations let std::function values travel through QTest columns and QFETCH.
Q_DECLARE_METATYPE(Maker)
Q_DECLARE_METATYPE(Limit)
Q_DECLARE_METATYPE(Arrange)

class TestPuzzleCreator : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase. Tests that pick the picture themselves overwrite PathToImage
    // after prepare.
    QString m_image; // a 400 x 300 JPEG with sharp structure

    // The folder is made below m_dir, and calling again for an existing folder does no harm. The
    // answer always ends with '/', the form the tests compare PathToStore with.
    QString makeFolder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(path);
        return path + QLatin1Char('/');
    }

    // Sets only the picture, folder, size and grid. A creator used again keeps every other setting
    // from before, which failedRunKeepsEarlierPuzzle relies on when it reuses one creator.
    void prepare(TestableCreator &creator, const QString &folder, int w, int h, int cols, int rows)
    {
        creator.PathToImage = m_image;
        creator.PathToStore = folder;
        creator.PuzzleWidth = w;
        creator.PuzzleHeight = h;
        creator.PiecesHor = cols;
        creator.PiecesVer = rows;
    }

    // PuzzleFiles is the names run together, each LengthFileName characters long, so slicing at
    // that step gives them back. For example, 12 pieces with six-character names give 72
    // characters and 12 names.
    static QStringList names(const TPuzzleCreator &creator)
    {
        QStringList out;
        for (qsizetype at = 0; at < creator.PuzzleFiles.size(); at += creator.LengthFileName)
            out << creator.PuzzleFiles.mid(at, creator.LengthFileName);
        return out;
    }

private slots:
    // The 400 x 300 pattern is saved at quality 95 so that its sharp structure survives for the
    // diff checks.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_image = m_dir.filePath(QStringLiteral("source.jpg"));
        QVERIFY(patternImage(400, 300).save(m_image, "jpg", 95));
    }

    // The expected piece size is the puzzle size divided by the grid, rounded down. 640 / 6 = 106
    // and 480 / 6 = 80; 333 / 7 = 47 and 251 / 5 = 50; 466 / 20 = 23 and 350 / 3 = 116.
    void sizesAndPieces_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("grid");
        QTest::addColumn<QSize>("piece");
        QTest::newRow("640x480 in 6x6") << QSize(640, 480) << QSize(6, 6) << QSize(106, 80);
        QTest::newRow("one piece") << QSize(300, 200) << QSize(1, 1) << QSize(300, 200);
        QTest::newRow("20x20") << QSize(400, 300) << QSize(20, 20) << QSize(20, 15);
        QTest::newRow("nothing divides") << QSize(333, 251) << QSize(7, 5) << QSize(47, 50);
        QTest::newRow("wide grid") << QSize(466, 350) << QSize(20, 3) << QSize(23, 116);
    }
    // Every piece is u x v and shows its own rectangle of the puzzle
    // picture; the page gets the sizes.
    void sizesAndPieces()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, grid);
        QFETCH(QSize, piece);
        // The data tag names the folder, so rows never see each other's files.
        const QString out = makeFolder(QString::fromLatin1(QTest::currentDataTag()));
        TestableCreator creator;
        prepare(creator, out, size.width(), size.height(), grid.width(), grid.height());
        // Quality 100 keeps the JPEG error of each piece small enough for the 12.0 tolerance and
        // the one-pixel-shift comparison.
        creator.JpgQuality = 100;
        // The template holds only placeholders. $puzzlewidth and $puzzleheight each appear twice,
        // and both occurrences are expected to be filled.
        creator.useTemplateOverride = true;
        creator.templateOverride = "$puzzlewidth $puzzleheight $piecewidth $pieceheight $piecehor "
                                   "$piecever $puzzlewidth $puzzleheight";

        QVERIFY(!creator.Create().isEmpty());
        QCOMPARE(creator.picture.size(), size);
        // The picture shows the whole image in its frame (above the caption).
        const QSize inner(int(size.width() - 11.0), int(size.height() - 11.0));
        const QImage scaled
            = QImage(m_image).scaled(inner, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The lowest 25 inner rows are left out of the comparison, so the caption's area cannot
        // count against the picture.
        const int above = inner.height() - 25;
        QVERIFY(meanDifference(creator.picture.copy(5, 5, inner.width(), above),
                               scaled.copy(0, 0, inner.width(), above))
                < 3.0);
        const QString values = QStringLiteral("%1 %2 %3 %4 %5 %6 %1 %2")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(piece.width())
                                   .arg(piece.height())
                                   .arg(grid.width())
                                   .arg(grid.height());
        QCOMPARE(QString::fromUtf8(creator.HtmlCode), values);

        // One piece file per grid cell plus the preview and the page. Six characters per piece in
        // PuzzleFiles.
        const int count = grid.width() * grid.height();
        QCOMPARE(creator.PuzzleFiles.size(), count * 6);
        const QStringList pieceNames = names(creator);
        // A set as large as the list means no two pieces share a name, so no file overwrote
        // another.
        QCOMPARE(QSet<QString>(pieceNames.begin(), pieceNames.end()).size(), count);
        // Piece files, the preview and the page, nothing else.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), count + 2);

        for (int j = 0; j < grid.height(); ++j) {
            for (int i = 0; i < grid.width(); ++i) {
                // Names are listed row by row, so the piece in column i of row j is at j * columns
                // + i.
                const QString name = pieceNames.at(j * grid.width() + i);
                const QImage decoded(out + name + QStringLiteral(".jpg"));
                QCOMPARE(decoded.size(), piece);
                // JPEG changes sharp edges a little; one pixel off changes them more.
                const auto diffAt = [&](int dx, int dy) {
                    return meanDifference(decoded,
                                          creator.picture.copy(i * piece.width() + dx,
                                                               j * piece.height() + dy,
                                                               piece.width(), piece.height()));
                };
                const double diff = diffAt(0, 0);
                QVERIFY2(diff < 12.0, qPrintable(QString::number(diff)));
                // Shifts are tried only away from the first column and row, so the shifted
                // rectangle stays inside the picture.
                if (i > 0)
                    QVERIFY(diff < diffAt(-1, 0));
                if (j > 0)
                    QVERIFY(diff < diffAt(0, -1));
            }
        }
    }

    // The frame is B wide on the left and top and about 1.2 x B on the right
    // and bottom; the caption sits in the bottom frame.
    void frameAndCaption()
    {
        // A flat blue source with a red border makes every boundary pixel exact. The check reads
        // the picture held in memory, not a re-decoded JPEG.
        QImage blue(800, 600, QImage::Format_RGB32);
        blue.fill(QColor(0, 0, 255));
        const QString source = m_dir.filePath(QStringLiteral("blue.png"));
        QVERIFY(blue.save(source));
        TestableCreator creator;
        prepare(creator, makeFolder(QStringLiteral("frame")), 400, 300, 2, 2);
        creator.PathToImage = source;
        creator.BorderColor = QColor(255, 0, 0);
        QVERIFY(!creator.Create().isEmpty());

        const QImage &p = creator.picture;
        const QRgb red = qRgb(255, 0, 0), inside = qRgb(0, 0, 255);
        // Inner rectangle: (5, 5), 400 - 11 = 389 wide, 300 - 11 = 289 high.
        QCOMPARE(p.pixel(4, 100), red);
        QCOMPARE(p.pixel(5, 100), inside);
        QCOMPARE(p.pixel(393, 100), inside);
        QCOMPARE(p.pixel(394, 100), red);
        QCOMPARE(p.pixel(100, 4), red);
        QCOMPARE(p.pixel(100, 5), inside);
        QCOMPARE(p.pixel(100, 293), inside);
        QCOMPARE(p.pixel(100, 294), red);

        // The inner area is blue and the frame red, so any white pixel in the lowest 20 rows can
        // only be caption text.
        int white = 0;
        for (int y = 280; y < 300; ++y) {
            for (int x = 0; x < 400; ++x)
                white += p.pixel(x, y) == qRgb(255, 255, 255);
        }
        QVERIFY2(white > 20, "no caption in the bottom frame");
        // Right-aligned 2 x B from the right edge.
        for (int y = 280; y < 300; ++y) {
            for (int x = 390; x < 400; ++x)
                QVERIFY(p.pixel(x, y) != qRgb(255, 255, 255));
        }
    }

    // Names are the first six digits of the MD5 of path + column + "-" + row,
    // row by row; the same path gives the same names, another path others.
    void namesFollowKeys()
    {
        TestableCreator creator;
        // A 4 x 3 grid gives 12 names to derive and compare.
        prepare(creator, makeFolder(QStringLiteral("names")), 200, 150, 4, 3);
        QVERIFY(!creator.Create().isEmpty());
        QStringList expected;
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 4; ++i) {
                // The key is the image path, the column, a dash and the row. Column 2 of row 1
                // gives the path followed by "2-1".
                const QByteArray key
                    = (m_image + QString::number(i) + QLatin1Char('-') + QString::number(j))
                          .toUtf8();
                expected << QString::fromLatin1(
                    QCryptographicHash::hash(key, QCryptographicHash::Md5).toHex().left(6));
            }
        }
        QCOMPARE(names(creator), expected);

        // A second run with the same settings must give the same names, so names do not depend on
        // the time or on earlier files.
        const QString first = creator.PuzzleFiles;
        QVERIFY(!creator.Create().isEmpty());
        QCOMPARE(creator.PuzzleFiles, first);

        // The copy has the same bytes but another path. Different names show that names follow the
        // path, not the content.
        const QString copy = m_dir.filePath(QStringLiteral("copy.jpg"));
        QVERIFY(QFile::copy(m_image, copy));
        creator.PathToImage = copy;
        QVERIFY(!creator.Create().isEmpty());
        QVERIFY(creator.PuzzleFiles != first);
    }

    void collidingNamesStayUnique_data()
    {
        // Both rows expect 36 distinct six-digit names, although the tags say the first derivation
        // yields a single value or only sixteen.
        QTest::addColumn<int>("digits");
        QTest::newRow("all the same") << 0;
        QTest::newRow("sixteen values") << 1;
    }
    // A name already taken in the puzzle is derived anew, so no piece file
    // overwrites another; the names stay six lower-case digits and stable.
    void collidingNamesStayUnique()
    {
        QFETCH(int, digits);
        const QString out = makeFolder(QStringLiteral("collide%1").arg(digits));
        TestableCreator creator;
        prepare(creator, out, 300, 200, 6, 6);
        creator.significantDigits = digits;
        QVERIFY(!creator.Create().isEmpty());

        const QStringList first = names(creator);
        QCOMPARE(first.size(), 36);
        QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), 36);
        static const QRegularExpression form(QStringLiteral("^[0-9a-f]{6}$"));
        for (const QString &name : first) {
            QVERIFY2(form.match(name).hasMatch(), qPrintable(name));
            QVERIFY(QFile::exists(out + name + QStringLiteral(".jpg")));
        }
        // The first piece's name is exactly the plain derivation of its key, since no name is
        // taken before it.
        QCOMPARE(first.first(), creator.CryptFileName(m_image + QStringLiteral("0-0")));
        // 36 pieces plus the preview and the page.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 38);

        // The second run repeats the collisions in the same order and so must give the same names.
        QVERIFY(!creator.Create().isEmpty());
        QCOMPARE(names(creator), first);
    }

    // Each row is a template text and the page the creator must write from it, for a 64 x 48
    // puzzle in a 2 x 2 grid, so pieces are 32 x 24. Rows show how many occurrences of each
    // placeholder are filled and that unmatched markers stay as written.
    void placeholdersAndMarkers_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");
        // Both heights are filled and the single width too. At most two occurrences of
        // $puzzlewidth or $puzzleheight are filled, so a third stays as written.
        QTest::newRow("one width leaves the second step nothing")
            << QByteArray("$puzzlewidth|$puzzleheight|$puzzleheight") << QByteArray("64|48|48");
        QTest::newRow("a third width stays") << QByteArray("$puzzlewidth $puzzlewidth $puzzlewidth")
                                             << QByteArray("64 64 $puzzlewidth");
        // Only the first $title is filled. $msgtimeprocess, by contrast, is filled wherever it
        // occurs.
        QTest::newRow("a second title stays")
            << QByteArray("$title $title") << QByteArray("Kalvoro $title");
        QTest::newRow("time label everywhere")
            << QByteArray("$msgtimeprocess/$msgtimeprocess/$msgtimeprocess")
            << QByteArray("Time of game, sec/Time of game, sec/Time of game, sec");
        // The trailing $piecehor is a second occurrence and stays, while every other placeholder
        // is filled once.
        QTest::newRow("every other value once")
            << QByteArray("$piecewidth $pieceheight $piecehor $piecever $ext $framecolor "
                          "$msgcongratul|$msgtimestart|$msgstartagain $piecehor")
            << QByteArray("32 24 2 2 jpg CCCCCC Congratulation! You did it in |Timer will "
                          "started with a first click|Start again $piecehor");
        QTest::newRow("preview row")
            << QByteArray("<table>$thumbimg</table>")
            << QByteArray("<table><tr><td align=\"center\"><img src=\"preview.jpg\" alt=\"Original "
                          "image\" width=\"100\"></td></tr></table>");
        // Without a start marker, or with the end before the start, or with no end, nothing is
        // compressed and the markers stay. Placeholders elsewhere are still filled, as the
        // $piecehor after them shows.
        QTest::newRow("no start marker")
            << QByteArray("a\n//compactra_end\nb") << QByteArray("a\n//compactra_end\nb");
        QTest::newRow("end before start")
            << QByteArray("//compactra_end\nx\n//compactra_start\n$piecehor")
            << QByteArray("//compactra_end\nx\n//compactra_start\n2");
        QTest::newRow("start without end") << QByteArray("//compactra_start\nvar a = 1;")
                                           << QByteArray("//compactra_start\nvar a = 1;");
        // Non-ASCII bytes, CR LF and control characters go through untouched; only the placeholder
        // changes.
        QTest::newRow("bytes pass unchanged")
            << QByteArray("\xc3\xa9t\xc3\xa9\r\n$title\r\n\t\x01")
            << QByteArray("\xc3\xa9t\xc3\xa9\r\nKalvoro\r\n\t\x01");
    }
    void placeholdersAndMarkers()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        // A page from a template of a test lists no puzzle: each row has a folder of its own.
        const QString out
            = makeFolder(QStringLiteral("template-") + QString::fromUtf8(QTest::currentDataTag()));
        TestableCreator creator;
        prepare(creator, out, 64, 48, 2, 2);
        creator.useTemplateOverride = true;
        creator.templateOverride = page;
        // The page on disk must match the kept HtmlCode byte for byte.
        QVERIFY(!creator.Create().isEmpty());
        QCOMPARE(creator.HtmlCode, expected);
        QFile written(out + QStringLiteral("puzzle.htm"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), expected);
    }

    // The stretch between the markers, filled in, goes through the
    // compressor; markers and stretch are replaced by its result.
    void markedScriptIsCompressed()
    {
        TestableCreator creator;
        prepare(creator, makeFolder(QStringLiteral("compress")), 64, 48, 2, 2);
        creator.useTemplateOverride = true;
        // The placeholder inside the marked stretch is filled before compression, so the
        // compressor receives "var w = 64;". The second end marker has no start before it and
        // stays.
        creator.templateOverride = "<script>\n//compactra_start\nvar w = $puzzlewidth;\n"
                                   "//compactra_end\n</script>//compactra_end";
        QVERIFY(!creator.Create().isEmpty());
        // The compressed stretch runs from just after the start marker to just before the first
        // end marker, both newlines included. The newline after that end marker stays in the page.
        QCOMPARE(creator.HtmlCode,
                 "<script>\n" + TCompactra().CompressJS("\nvar w = 64;\n", "kv")
                     + "\n</script>//compactra_end");
    }

    // Two upper-case hex digits per channel, padded with zero. 0 gives 00, 10 gives 0A, 15 gives
    // 0F.
    void frameColour_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("default") << QColor(204, 204, 204) << QByteArray("CCCCCC");
        QTest::newRow("0,10,255") << QColor(0, 10, 255) << QByteArray("000AFF");
        QTest::newRow("15,16,9") << QColor(15, 16, 9) << QByteArray("0F1009");
    }
    void frameColour()
    {
        QFETCH(QColor, colour);
        QFETCH(QByteArray, text);
        TestableCreator creator;
        prepare(creator,
                makeFolder(QStringLiteral("colour-") + QString::fromUtf8(QTest::currentDataTag())),
                64, 48, 1, 1);
        creator.useTemplateOverride = true;
        creator.templateOverride = "#$framecolor;";
        creator.FrameColor = colour;
        QVERIFY(!creator.Create().isEmpty());
        QCOMPARE(creator.HtmlCode, "#" + text + ";");
    }

    // With the shipped template nothing of the table is left in the page,
    // and the page on disk is the text kept for the upload.
    void realTemplateAndResults()
    {
        const QString out = makeFolder(QStringLiteral("real"));
        TestableCreator creator;
        prepare(creator, out, 640, 480, 6, 6);
        QVERIFY(!creator.templateText().isEmpty());
        // The real template is used here, so the page includes the compressed script.
        const QString url = creator.Create();

        const QString page = out + QStringLiteral("puzzle.htm");
        // The result is the file URL of puzzle.htm in the output folder, and PuzzleFileName keeps
        // the same text.
        QCOMPARE(url, QUrl::fromLocalFile(page).toString());
        QCOMPARE(creator.PuzzleFileName, url);
        QFile written(page);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), creator.HtmlCode);
        // The coded script may spell anything by chance, so the placeholders are looked for in
        // the same page made without compressing its script.
        TestableCreator plain;
        prepare(plain, makeFolder(QStringLiteral("real-plain")), 640, 480, 6, 6);
        // Removing the markers leaves the script uncompressed, so any placeholder left in it would
        // show up as plain text.
        plain.templateOverride = creator.templateText()
                                     .replace("//compactra_start\n", "")
                                     .replace("//compactra_end\n", "");
        plain.useTemplateOverride = true;
        QVERIFY(!plain.Create().isEmpty());
        QVERIFY(!plain.HtmlCode.contains("compactra_"));
        for (const char *placeholder :
             { "$title", "$puzzlewidth", "$puzzleheight", "$piecewidth", "$pieceheight",
               "$piecehor", "$piecever", "$pictures", "$ext", "$framecolor", "$msgcongratul",
               "$msgtimestart", "$msgstartagain", "$msgtimeprocess", "$thumbimg" })
            QVERIFY2(!plain.HtmlCode.contains(placeholder), placeholder);

        QFile source(m_image);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // md5picture is the MD5 of the source file's bytes as stored.
        QCOMPARE(creator.md5picture,
                 QString::fromLatin1(
                     QCryptographicHash::hash(source.readAll(), QCryptographicHash::Md5).toHex()));
        QCOMPARE(creator.ThumbFileName, QStringLiteral("preview.jpg"));
        // The preview is 100 wide, and a 4:3 picture gives 100 * 300 / 400 = 75 rows.
        QCOMPARE(creator.ThumbHeight, 75);
        QCOMPARE(QImageReader(out + QStringLiteral("preview.jpg")).size(), QSize(100, 75));
    }

    // A folder named without its trailing separator gets it; the files land
    // inside it, not beside it.
    void folderWithoutSeparator()
    {
        const QString out = makeFolder(QStringLiteral("bare"));
        const QStringList around = listing(m_dir.path());
        TestableCreator creator;
        // chopped(1) removes the trailing '/', so the creator must add it back itself.
        prepare(creator, out.chopped(1), 64, 48, 2, 2);
        const QString url = creator.Create();
        QCOMPARE(url, QUrl::fromLocalFile(out + QStringLiteral("puzzle.htm")).toString());
        QCOMPARE(creator.PathToStore, out);
        // Four pieces, the preview and the page.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 6);
        // m_dir's listing is unchanged, so nothing was written beside the folder under a name made
        // by joining without the separator.
        QCOMPARE(listing(m_dir.path()), around);
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : { "missing file",
                                  "folder as image",
                                  "empty file",
                                  "text file",
                                  "truncated jpeg",
                                  "truncated png",
                                  "truncated gif",
                                  "truncated bmp",
                                  "absurd png",
                                  "absurd jpeg",
                                  "unreadable file",
                                  "missing folder",
                                  "no folder",
                                  "folder is a file",
                                  "page cannot be written",
                                  "preview cannot be written",
                                  "zero size",
                                  "more pieces than pixels",
                                  "no pieces",
                                  "negative border",
                                  "names run out" })
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    // Whatever is wrong, the result is empty, the output folder is as it was
    // and the results of the last good run stay for the upload.
    void badInput()
    {
        QFETCH(QString, kind);
        // The folder is emptied per row, so leftovers of an earlier row cannot hide a change.
        QDir(m_dir.filePath(QStringLiteral("bad"))).removeRecursively();
        const QString out = makeFolder(QStringLiteral("bad"));
        TestableCreator creator;
        // A good run comes first. Its PuzzleFiles and page URL must survive the failing run
        // untouched.
        prepare(creator, makeFolder(QStringLiteral("good")), 64, 48, 2, 2);
        QVERIFY(!creator.Create().isEmpty());
        const QString files = creator.PuzzleFiles;
        const QString pageUrl = creator.PuzzleFileName;

        // A file not made by the creator, which must stay as it is.
        writeFile(out + QStringLiteral("keep.txt"), "not ours");
        const QString image = m_dir.filePath(QStringLiteral("bad-input"));
        // The input name is cleared, so "missing file" needs no further setup.
        QFile::remove(image);
        creator.PathToImage = image;
        creator.PathToStore = out;
        const QImage picture = patternImage(120, 90);
        if (kind == QLatin1String("missing file")) {
        } else if (kind == QLatin1String("folder as image")) {
            creator.PathToImage = m_dir.path();
        } else if (kind == QLatin1String("empty file")) {
            QVERIFY(writeFile(image, {}));
        } else if (kind == QLatin1String("text file")) {
            QVERIFY(writeFile(image, "just some words\n"));
        } else if (kind.startsWith(QLatin1String("truncated"))) {
            // "truncated " is 10 characters, so mid(10) gives the format: "jpeg", "png" or "bmp".
            // The GIF row uses the fixed GIF bytes instead.
            const QByteArray whole = kind.endsWith(QLatin1String("gif"))
                ? TinyGif
                : encoded(picture, kind.mid(10).toLatin1().constData());
            // The whole file must decode, so the failure can only come from cutting it.
            QVERIFY(QImage::fromData(whole).isNull() == false);
            // Only the first two thirds of the bytes are kept.
            QVERIFY(writeFile(image, whole.left(whole.size() * 2 / 3)));
        } else if (kind == QLatin1String("absurd png")) {
            QVERIFY(writeFile(image, absurdPng()));
            QCOMPARE(QImageReader(image).size(), QSize(100000, 100000));
        } else if (kind == QLatin1String("absurd jpeg")) {
            // The frame header of a real JPEG made to claim 60000 x 60000.
            QByteArray bytes = encoded(picture, "jpg");
            // Four bytes five past the start-of-frame marker are overwritten: by the JPEG layout
            // these are the height and width, after the segment length and precision. The reader
            // must then report 60000 x 60000 from them.
            const qsizetype frame = bytes.indexOf("\xFF\xC0");
            QVERIFY(frame > 0);
            bytes.replace(frame + 5, 4, QByteArray::fromHex("ea60ea60"));
            QVERIFY(writeFile(image, bytes));
            QCOMPARE(QImageReader(image).size(), QSize(60000, 60000));
        } else if (kind == QLatin1String("unreadable file")) {
            // A file that opens but whose reads fail, for every user root included (file
            // permissions would not stop root): the process's own memory at address 0.
            creator.PathToImage = QStringLiteral("/proc/self/mem");
            QFile probe(creator.PathToImage);
            QVERIFY(QFileInfo(probe).isFile());
            QVERIFY(probe.open(QIODevice::ReadOnly));
            // The probe confirms beforehand that reads fail with ReadError, so the row really
            // tests a read failure.
            QCOMPARE(probe.read(16), QByteArray());
            QCOMPARE(probe.error(), QFileDevice::ReadError);
        } else {
            // The rows below start from a valid PNG and break only the folder or the settings.
            QVERIFY(writeFile(image, encoded(picture, "png")));
            if (kind == QLatin1String("missing folder"))
                creator.PathToStore = out + QStringLiteral("not-there/");
            else if (kind == QLatin1String("no folder"))
                creator.PathToStore.clear();
            else if (kind == QLatin1String("folder is a file"))
                creator.PathToStore = out + QStringLiteral("keep.txt");
            else if (kind == QLatin1String("page cannot be written"))
                QVERIFY(QDir(out).mkdir(QStringLiteral("puzzle.htm")));
            else if (kind == QLatin1String("preview cannot be written"))
                QVERIFY(QDir(out).mkdir(QStringLiteral("preview.jpg")));
            else if (kind == QLatin1String("zero size"))
                creator.PuzzleWidth = 0;
            else if (kind == QLatin1String("more pieces than pixels"))
                creator.PiecesHor = 65;
            else if (kind == QLatin1String("no pieces"))
                creator.PiecesVer = 0;
            else if (kind == QLatin1String("negative border"))
                creator.BorderSize = -3;
            else if (kind == QLatin1String("names run out")) {
                // Sixteen one-digit names for twenty pieces.
                creator.LengthFileName = 1;
                creator.PiecesHor = 5;
                creator.PiecesVer = 4;
            }
        }
        // Taken after setup, so the setup's own files and folders count as the state to keep.
        const QStringList before = listing(out);

        QCOMPARE(creator.Create(), QString());
        // A failure must give a reason. For an unreadable file the reason names the failed read.
        QVERIFY(!creator.lastError().isEmpty());
        if (kind == QLatin1String("unreadable file"))
            QVERIFY2(creator.lastError().contains(QLatin1String("cannot read image file")),
                     qPrintable(creator.lastError()));
        QCOMPARE(listing(out), before);
        QVERIFY(creator.HtmlCode.isEmpty());
        // The good run's piece list and page URL stay, so an upload still has the earlier results.
        QCOMPARE(creator.PuzzleFiles, files);
        QCOMPARE(creator.PuzzleFileName, pageUrl);
        QCOMPARE(creator.ThumbFileName, QStringLiteral("preview.jpg"));
    }

    // Whatever the format and however it is decoded (reduced while decoding,
    // streamed, whole), the puzzle shows the picture as Qt's smooth scaling
    // of the whole decoded file would; transparent parts show the frame
    // colour.
    void formats_data()
    {
        // Each row gives bytes and a puzzle size that enlarges or reduces the picture. The 1600 x
        // 1200 JPEG into 200 x 150 is an eighth; the transparent PNG is 90 x 60.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        const QImage pattern = patternImage(160, 120);
        QTest::newRow("gif, enlarged") << TinyGif << QSize(120, 90);
        QTest::newRow("bmp") << encoded(pattern, "bmp") << QSize(120, 90);
        QTest::newRow("png, enlarged") << encoded(pattern, "png") << QSize(320, 240);
        QTest::newRow("jpeg, reduced by 8 while decoding")
            << encoded(patternImage(1600, 1200), "jpg") << QSize(200, 150);
        QTest::newRow("jpeg, enlarged") << encoded(pattern, "jpg") << QSize(320, 240);
        QTest::newRow("grey jpeg")
            << encoded(pattern.convertToFormat(QImage::Format_Grayscale8), "jpg") << QSize(120, 90);
        QByteArray progressive;
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.setQuality(95);
        QVERIFY(writer.write(patternImage(800, 600)));
        QTest::newRow("progressive jpeg, reduced by 2") << progressive << QSize(300, 200);
        QImage clear(90, 60, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        QTest::newRow("transparent png") << encoded(clear, "png") << QSize(120, 90);
    }
    void formats()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QString image = m_dir.filePath(QStringLiteral("other-image"));
        QVERIFY(writeFile(image, bytes));
        TestableCreator creator;
        prepare(creator, makeFolder(QStringLiteral("other")), size.width(), size.height(), 3, 3);
        creator.PathToImage = image;
        creator.BorderColor = QColor(0, 128, 0);
        QVERIFY(!creator.Create().isEmpty());

        // The preview is 100 wide and 100 * h / w high, rounded down. 160 x 120 gives 75 and 90 x
        // 60 gives 66.
        const QImage decoded = QImage::fromData(bytes);
        QCOMPARE(QImageReader(creator.PathToStore + QStringLiteral("preview.jpg")).size(),
                 QSize(100, 100 * decoded.height() / decoded.width()));
        // A transparent source shows the border colour inside the inner picture; (60, 40) lies
        // inside it for the 120 x 90 puzzle.
        if (decoded.hasAlphaChannel()) {
            QCOMPARE(creator.picture.pixel(60, 40), qRgb(0, 128, 0));
            return;
        }
        const QSize inner(size.width() - 11, size.height() - 11);
        const int above = inner.height() - 25;
        const QImage expected
            = decoded.scaled(inner, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double diff = meanDifference(creator.picture.copy(5, 5, inner.width(), above),
                                           expected.copy(0, 0, inner.width(), above));
        // The tolerance covers the difference between the creator's decoding paths and a
        // whole-file decode followed by smooth scaling.
        QVERIFY2(diff < 6.0, qPrintable(QString::number(diff)));
    }

    // The puzzle shows the picture as people see it: turned upright, in
    // every format, the grid and the preview following the upright
    // proportions.
    void upright_data()
    {
        // Rows hold makers, not bytes, so encoding happens inside the test. An empty result from
        // the HEIC maker can then be skipped there.
        QTest::addColumn<Maker>("make");
        const QImage portrait = quadrants(QSize(300, 400));
        const QImage large = quadrants(QSize(1200, 1600));
        QTest::newRow("phone photo, orientation 6") << Maker(
            [=] { return withOrientation(encodedAs(storedAs(portrait, 6), "jpeg"), 6, false); });
        QTest::newRow("progressive, orientation 8, reduced while decoding") << Maker(
            [=] { return withOrientation(encodedAs(storedAs(large, 8), "jpeg", true), 8, true); });
        QTest::newRow("mirrored across, orientation 7") << Maker(
            [=] { return withOrientation(encodedAs(storedAs(portrait, 7), "jpeg"), 7, false); });
        QTest::newRow("orientation 3, enlarged") << Maker([=] {
            return withOrientation(encodedAs(storedAs(quadrants(QSize(60, 80)), 3), "jpeg"), 3,
                                   false);
        });
        QTest::newRow("heic, orientation 6")
            << Maker([=] { return heic(storedAs(portrait, 6), 6); });
        QTest::newRow("webp") << Maker([=] { return encodedAs(portrait, "webp"); });
        QTest::newRow("tiff") << Maker([=] { return encodedAs(portrait, "tiff"); });
        QTest::newRow("png, streamed") << Maker([=] { return encodedAs(large, "png"); });
        QTest::newRow("png, 16-bit") << Maker(
            [=] { return encodedAs(large.convertToFormat(QImage::Format_RGBX64), "png"); });
    }
    void upright()
    {
        QFETCH(Maker, make);
        const QByteArray bytes = make();
        // Empty bytes from the HEIC row mean no encoder was available, so the row is skipped
        // rather than failed.
        if (bytes.isEmpty() && QByteArray(QTest::currentDataTag()).startsWith("heic"))
            QSKIP("libheif has no HEVC encoder here");
        const QString image = m_dir.filePath(QStringLiteral("upright-image"));
        QVERIFY(writeFile(image, bytes));
        const QSize full = readUprightSize(image);
        // Whatever orientation the file is stored in, its upright size must be 3:4.
        QCOMPARE(full.width() * 4, full.height() * 3);

        TestableCreator creator;
        const QSize size = fitPuzzleSize(full, QSize(400, 300));
        // Fitting the upright 3:4 picture into 400 x 300 is expected to give 224 x 300; the grid
        // of 3 x 4 follows that proportion.
        QCOMPARE(size, QSize(224, 300));
        prepare(creator, makeFolder(QStringLiteral("upright")), size.width(), size.height(), 3, 4);
        creator.PathToImage = image;
        QVERIFY2(!creator.Create().isEmpty(), qPrintable(creator.lastError()));
        // 100 * 400 / 300 = 133.33, rounded down to 133.
        QCOMPARE(creator.ThumbHeight, 133);
        const QImage preview(creator.PathToStore + QStringLiteral("preview.jpg"));
        QCOMPARE(preview.size(), QSize(100, 133));
        QVERIFY(showsQuadrants(preview, preview.rect()));
        // The inner picture, above the caption.
        const QRect inner(5, 5, 224 - 11, 300 - 11);
        QVERIFY(showsQuadrants(creator.picture.copy(inner), QRect(QPoint(), inner.size())));
        // The digest is of the file bytes as written, not of the decoded or turned pixels.
        QCOMPARE(
            creator.md5picture,
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    }

    // A run that fails at any step leaves an earlier puzzle of the same
    // picture in the same folder as it was, file by file, and nothing of
    // its own. The disk fills up at the step the row names.
    void failedRunKeepsEarlierPuzzle_data()
    {
        // Each limit lets through every file written before the named one and stops that one. With
        // pieces of 900 bytes, a preview of 3000 and a page of 8000, the limits are 450, 1950 and
        // 4000. These rely on pieces being smaller than the preview and the preview smaller than
        // the page.
        QTest::addColumn<Limit>("limit");
        QTest::newRow("a piece") << Limit([](qint64 piece, qint64, qint64) { return piece / 2; });
        QTest::newRow("the preview") << Limit([](qint64 piece, qint64 preview, qint64) {
            return qMax(piece, (piece + preview) / 2);
        });
        QTest::newRow("the page") << Limit([](qint64 piece, qint64 preview, qint64 page) {
            return qMax(qMax(piece, preview), page / 2);
        });
    }
    void failedRunKeepsEarlierPuzzle()
    {
#ifndef Q_OS_UNIX
        // The file size limit used below exists only on Unix.
        QSKIP("needs a file size limit");
#else
        QFETCH(Limit, limit);
        // The run to fail, first made elsewhere to learn its file sizes: many
        // small pieces, so that the preview is larger than each of them.
        const QString trial = makeFolder(QStringLiteral("trial"));
        TestableCreator creator;
        // A 20 x 20 grid on 200 x 150 makes pieces of 10 x 7 pixels, small enough that the preview
        // outweighs each.
        prepare(creator, trial, 200, 150, 20, 20);
        QVERIFY(!creator.Create().isEmpty());
        qint64 largestPiece = 0;
        for (const QFileInfo &info : QDir(trial).entryInfoList({ QStringLiteral("*.jpg") })) {
            if (info.fileName() != QLatin1String("preview.jpg"))
                largestPiece = qMax(largestPiece, info.size());
        }
        const qint64 preview = QFileInfo(trial + QStringLiteral("preview.jpg")).size();
        const qint64 page = QFileInfo(trial + QStringLiteral("puzzle.htm")).size();
        // The limits are only meaningful when this ordering holds.
        QVERIFY(largestPiece < preview && preview < page);

        // The earlier puzzle: same picture and grid, so the same file names.
        QDir(m_dir.filePath(QStringLiteral("earlier"))).removeRecursively();
        const QString out = makeFolder(QStringLiteral("earlier"));
        // Same picture and grid give the same piece names, so the failing run targets the earlier
        // puzzle's files.
        prepare(creator, out, 640, 480, 20, 20);
        QVERIFY(!creator.Create().isEmpty());
        QVERIFY(writeFile(out + QStringLiteral("notes.txt"), "mine"));
        const QStringList before = contents(out);

        prepare(creator, out, 200, 150, 20, 20);
        rlimit saved {};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit small = saved;
        // Only the soft limit is lowered, so the saved value can be put back.
        small.rlim_cur = rlim_t(limit(largestPiece, preview, page));
        // Past the limit a write raises SIGXFSZ, which would end the process. Ignoring it makes
        // the write fail instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        const QString url = creator.Create();
        // The limit and the handler are restored before any check, so a failing comparison cannot
        // leave them in force for later tests.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(url, QString());
        QVERIFY2(creator.lastError().startsWith(QLatin1String("cannot write")),
                 qPrintable(creator.lastError()));
        QCOMPARE(contents(out), before);
        // And the next run, with room, replaces it.
        QVERIFY(!creator.Create().isEmpty());
        // The run repeats the trial's settings, so the folder must hold the trial's files byte for
        // byte. The earlier 640 x 480 puzzle is fully replaced, and only the user's notes remain
        // beside it.
        QStringList expected = contents(trial) << before.filter(QStringLiteral("notes.txt"));
        expected.sort();
        QCOMPARE(contents(out), expected);
#endif
    }

    // Temporary files that a crashed run left are cleared by the next run.
    void leftoversOfACrashAreCleared()
    {
        const QString out = makeFolder(QStringLiteral("crashed"));
        // A name built with the staging prefix, as a crashed run would have left.
        const QString part
            = out + QLatin1String(StagedFiles::Prefix) + QStringLiteral("abcdef.jpg");
        QVERIFY(writeFile(part, "half a piece"));
        QVERIFY(writeFile(out + QStringLiteral("keep.txt"), "mine"));
        TestableCreator creator;
        prepare(creator, out, 64, 48, 1, 1);
        QVERIFY(!creator.Create().isEmpty());
        QVERIFY(!QFile::exists(part));
        // One piece, the preview, the page and keep.txt. Hidden files count, so no staging file
        // may remain.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }

    // A folder may hold the user's own files under the names a puzzle writes: they are replaced
    // only when the caller says so. An earlier puzzle's files are its own to replace, and its
    // pieces the new page does not use are removed once the new page is in place.
    void theUsersFilesAndAnEarlierPuzzle_data()
    {
        // Each row fills the folder beside the user's notes and names the files the creator must
        // report as not its own.
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QStringList>("others");
        const QString user = QStringLiteral("user.jpg");
        QTest::newRow("the user's preview and page") << Arrange([](const QString &out) {
            QVERIFY(patternImage(640, 480).save(out + QStringLiteral("preview.jpg")));
            QVERIFY(writeFile(out + QStringLiteral("puzzle.htm"), "<p>my page</p>"));
        }) << QStringList { QStringLiteral("preview.jpg"), QStringLiteral("puzzle.htm") };
        // Column 1 of row 0 is the second piece's key. A user file under that name must be
        // reported.
        QTest::newRow("a piece's name taken") << Arrange([this](const QString &out) {
            QVERIFY(writeFile(out + pieceName(m_image + QStringLiteral("1-0")) + ".jpg", "mine"));
        }) << QStringList { pieceName(m_image + QStringLiteral("1-0")) + ".jpg" };
        // Files of an earlier puzzle, of this picture or another, are never reported and are
        // replaced without asking.
        QTest::newRow("an earlier puzzle of another picture")
            << Arrange([this](const QString &out) {
                   const QString other = m_dir.filePath(QStringLiteral("other.png"));
                   QVERIFY(patternImage(300, 300).save(other));
                   TestableCreator earlier;
                   prepare(earlier, out, 300, 300, 6, 6);
                   earlier.PathToImage = other;
                   QVERIFY(!earlier.Create().isEmpty());
               })
            << QStringList {};
        QTest::newRow("an earlier puzzle of the same picture, finer")
            << Arrange([this](const QString &out) {
                   TestableCreator earlier;
                   prepare(earlier, out, 200, 150, 8, 8);
                   QVERIFY(!earlier.Create().isEmpty());
               })
            << QStringList {};
    }
    void theUsersFilesAndAnEarlierPuzzle()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QStringList, others);
        const QString out = makeFolder(QStringLiteral("shared-%1").arg(QTest::currentDataTag()));
        QVERIFY(writeFile(out + QStringLiteral("notes.txt"), "mine"));
        arrange(out);
        const QStringList before = contents(out);

        TestableCreator creator;
        prepare(creator, out, 200, 150, 4, 3);
        // The conflict is reported before Create runs, from the folder as it stands.
        QCOMPARE(creator.otherFiles(), others);
        const bool refused = !others.isEmpty();
        // Create fails exactly when there are files of the user's in the way.
        QCOMPARE(creator.Create().isEmpty(), refused);
        if (refused) {
            // A refused run changes nothing, and its error names every file in the way.
            QCOMPARE(contents(out), before);
            for (const QString &name : others)
                QVERIFY2(creator.lastError().contains(name), qPrintable(creator.lastError()));
            // With permission the same settings go through.
            creator.replaceOtherFiles = true;
            QVERIFY(!creator.Create().isEmpty());
        }
        // The new puzzle's files, and the user's notes beside them.
        QStringList expected { QStringLiteral("notes.txt"), QStringLiteral("preview.jpg"),
                               QStringLiteral("puzzle.htm") };
        for (const QString &name : names(creator))
            expected << name + QStringLiteral(".jpg");
        expected.sort();
        // The earlier puzzle's pieces the new page does not use are gone. Hidden files are counted
        // too, so no staging file is left.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    // Pieces of another type than "jpg" are named and listed, not written.
    void otherPieceType()
    {
        const QString out = makeFolder(QStringLiteral("png-pieces"));
        TestableCreator creator;
        prepare(creator, out, 200, 150, 3, 2);
        creator.imgType = QStringLiteral("png");
        QVERIFY(!creator.Create().isEmpty());
        // Six pieces of six characters are listed, though no piece file is written.
        QCOMPARE(creator.PuzzleFiles.size(), 36);
        QCOMPARE(QDir(out).entryList(QDir::Files),
                 QStringList({ QStringLiteral("preview.jpg"), QStringLiteral("puzzle.htm") }));
    }
};
PICTAVIA_TEST(TestPuzzleCreator)

#include "tst_creator.moc"
