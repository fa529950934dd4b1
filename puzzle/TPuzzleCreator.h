#pragma once

#include <functional>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

class EarlierPuzzle;
class QImage;

// What a run of the creator reads: its settings, which a run takes by value when it starts.
struct PuzzleInputs
{
    qint32 PuzzleWidth = 640;
    qint32 PuzzleHeight = 480;
    qint32 JpgQuality = 85;
    QColor BorderColor = QColor(0, 0, 0);
    qint32 BorderSize = 5;
    qint32 PiecesHor = 5;
    qint32 PiecesVer = 5;
    QString PathToStore;
    QString imgType = QStringLiteral("jpg");
    QString PathToImage;
    QString HtmlTitle = QStringLiteral("Kalvoro");
    QColor FrameColor = QColor(204, 204, 204);
    QString MsgCongratul = QStringLiteral("Congratulation! You did it in ");
    QString MsgTimestart = QStringLiteral("Timer will started with a first click");
    QString MsgStartagain = QStringLiteral("Start again");
    QString MsgTimeprocess = QStringLiteral("Time of game, sec");
    qint32 ThumbWidth = 100;
    QString MsgInfo = QStringLiteral("Made with Pictavia - pictavia.org");
    qint32 LengthFileName = 6;
    // Files in the folder that are not the earlier puzzle's there (not listed by the page found
    // in it) are the user's: a run that would replace one fails unless this is set.
    bool replaceOtherFiles = false;
};

// What a run makes for the upload: the page and the names of its files.
struct PuzzleOutputs
{
    qint32 ThumbHeight = 0;
    QString PuzzleFiles;
    QString ThumbFileName;
    QString PuzzleFileName;
    QByteArray HtmlCode;
    QString md5picture;
};

// Turns one image file into a browser puzzle on disk: "preview.jpg", one JPEG
// per piece under its hashed name, and "puzzle.htm" filled from the page
// template with its game script compressed. Keeps the results of the last run
// for the upload.
class TPuzzleCreator : public PuzzleInputs, public PuzzleOutputs
{
public:
    using Inputs = PuzzleInputs;

    TPuzzleCreator();
    // A creator whose next run reads these settings.
    explicit TPuzzleCreator(Inputs inputs);
    virtual ~TPuzzleCreator();

    // The settings as they stand, as one value.
    Inputs inputs() const { return *this; }

    // Builds and writes the whole puzzle from the picture as people see it
    // (turned upright); the page's file URL, or empty when the image or the
    // folder cannot be used. The run takes its inputs (the properties above the results) as they
    // are when it starts and works straight through, letting no events run: a window runs it on a
    // thread of its own (PuzzleCreation). Every file is written under a temporary name and moved
    // into place only when all are written, the page last: a run that fails at any step leaves the
    // folder as it was. Once the new page is in place, the earlier puzzle's pieces that it does
    // not use are removed.
    QString Create();

    // The piece name for a key: six lower-case hexadecimal digits.
    virtual QString CryptFileName(const QString &key);

    // The page template before its placeholders are filled.
    virtual QByteArray templateText() const;

    // The stages of a run, in the order they come.
    enum class Stage { Reading, Pieces, Page };
    // How far a run is: `done` of the `total` steps of its stage.
    struct Step
    {
        Stage stage;
        int done;
        int total;
    };
    // Told at every step of `Create`, on the thread that runs it.
    std::function<void(const Step &)> onStep;
    // Asked at every step (between pieces and between rows, and before the files move into
    // place): true ends the run as `Failure::Cancelled`, leaving the folder as it was. Once the
    // files start moving into place the run is no longer stopped.
    std::function<bool()> cancelRequested;

    // The user's files that the next run would replace, by name; empty when there are none or
    // the inputs cannot be used anyway.
    QStringList otherFiles();

    // Why the last `Create` gave the empty result, in one line of English for logs and the
    // command line; empty after a success.
    QString lastError() const { return m_lastError; }
    // The kind of that failure, for a window to say it in the user's language.
    enum class Failure {
        None,
        NoImage, // no file at the image path
        NoFolder, // no folder at the output path
        NotAPicture, // the file cannot be read as a picture (or is too large)
        Unusable, // the puzzle size or piece counts cannot be cut
        Busy, // another run is writing into the folder
        CannotWrite, // the folder or a file in it cannot be written
        OtherFiles, // the user's own files would be replaced
        Cancelled, // stopped on request before anything was moved into place
    };
    Failure lastFailure() const { return m_failure; }

    // What a run hands back: what it made, the picture it is of, the folder it was written into
    // (with its separator) and why the run failed.
    struct Results : PuzzleOutputs
    {
        QString PathToImage;
        QString PathToStore;
        QString error;
        Failure failure = Failure::None;
    };
    // Moves out what the last run left.
    Results takeResults();
    // Takes the results of a run made on a creator of its own, so that this one's inputs could
    // change meanwhile; the upload reads them from here.
    void setResults(Results results);

protected:
    // Called with each band of rows of the framed puzzle picture, from the
    // top, before the pieces are cut out of it.
    virtual void puzzleRowsDrawn(const QImage &rows, int top);

private:
    // One run of `Create`: its buffers and state, its steps as methods.
    struct Run;
    QString fail(const QString &reason);
    QStringList pieceNames(const Inputs &in);
    static QStringList otherFiles(const Inputs &in, const QStringList &pieces,
                                  const EarlierPuzzle &earlier);
    QByteArray pageText(const Inputs &in, int u, int v, const QString &puzzleFiles,
                        const QString &thumbFileName) const;
    QString m_lastError;
    Failure m_failure = Failure::None;
};
