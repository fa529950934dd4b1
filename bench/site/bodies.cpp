// Writes request bodies for the receiver's benchmark into FOLDER:
//   real.body         a 20 x 20 puzzle of PHOTO at 1920 x 1440, as the program sends it
// and bodies of exactly the same size that a hostile client could send instead:
//   bad-last-piece    the real upload with its last piece's final byte changed (read, parsed
//                     and checked whole, then refused)
//   one-field         one plain field as large as the body
//   escapes           one field of "%41" escapes
//   spaces            one field of "+"
//   empty-fields      "0=&0=&…" up to the size
// Usage: bench-site-bodies PHOTO FOLDER
#include "FormEncoder.h"
#include "PuzzleForm.h"
#include "TPuzzleCreator.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// `start` followed by `unit` repeated, cut or padded to exactly `size` bytes.
QByteArray filled(const QByteArray &start, const QByteArray &unit, qsizetype size)
{
    QByteArray out = start;
    out.reserve(size);
    while (out.size() + unit.size() <= size)
        out += unit;
    while (out.size() < size)
        out += 'x';
    return out;
}

}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: bench-site-bodies PHOTO FOLDER\n", stderr);
        return 2;
    }
    QTemporaryDir work;
    TPuzzleCreator puzzle;
    puzzle.PathToImage = QString::fromLocal8Bit(argv[1]);
    puzzle.PathToStore = work.path() + QLatin1Char('/');
    puzzle.PiecesHor = 20;
    puzzle.PiecesVer = 20;
    puzzle.PuzzleWidth = 1920;
    puzzle.PuzzleHeight = 1440;
    if (puzzle.Create().isEmpty()) {
        std::fprintf(stderr, "cannot create the puzzle: %s\n", qPrintable(puzzle.lastError()));
        return 1;
    }
    const PuzzleForm form = PuzzleForm::build(puzzle, { "bench", "sea, boats", true, false });
    const QByteArray real = FormEncoder::encodeForm(form.form);
    const qsizetype size = real.size();

    QByteArray badLast = real;
    badLast[size - 1] = badLast[size - 1] == 'x' ? 'y' : 'x';

    const QDir out(QString::fromLocal8Bit(argv[2]));
    const bool ok = write(out.filePath(QStringLiteral("real.body")), real)
        && write(out.filePath(QStringLiteral("bad-last-piece.body")), badLast)
        && write(out.filePath(QStringLiteral("one-field.body")), filled("html=", "x", size))
        && write(out.filePath(QStringLiteral("escapes.body")), filled("html=", "%41", size))
        && write(out.filePath(QStringLiteral("spaces.body")), filled("html=", "+", size))
        && write(out.filePath(QStringLiteral("empty-fields.body")), filled("0=", "&0=", size));
    return ok ? 0 : 1;
}
