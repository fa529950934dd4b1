#pragma once

#include "PreviewLoader.h"
#include "PreviewRenderer.h"
#include "TPuzzleCreator.h"
#include "ZorenWindow.h"

#include <memory>

#include <QImage>

class PuzzleCreation;
class QShortcut;
namespace Ui {
class MainWindow;
}

// The program's one working window: pick an image (button or drop), an output folder and the
// piece counts, see the preview with its grid, create the puzzle, test it in the browser and share
// it. Remembers its inputs in the settings. Closing it quits the program. The program keeps it on
// main()'s stack, so it is destroyed, its background work stopped, before the application.
class MainWindow : public ZorenWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Starts reading the file for the preview, off the window's thread; the preview is drawn
    // when it is read. A file that is not a picture leaves the preview empty (and the puzzle size
    // and its label as they were).
    void LoadPreviewImage(const QString &path);
    // A picture handed over from outside (dropped on the window, or named on the command line by
    // a file manager): shown as one chosen with "Image", and said at once if it is none.
    void openPicture(const QString &path);
    // Whether a picture is being read for the preview, or a puzzle being made.
    bool isReadingPicture() const { return m_loader.isLoading(); }
    bool isCreating() const { return m_creation != nullptr || m_createWhenRead; }
    // Whether a read or a run still goes on a thread, wanted or not.
    bool hasBackgroundWork() const { return m_loader.hasReadsRunning() || m_creation; }
    // Fits the picture into the preview area, sets the puzzle size and the size label.
    void DrawPreviewImage();
    // true disables "Test Puzzle" and "Share Puzzle", false enables them.
    void DisableControl(bool disable);

    Ui::MainWindow *controls() const { return ui.get(); }

    // The picture as loaded for the preview (possibly a reduced copy); null when none.
    QImage PreviewImage;
    // The whole upright size of the loaded picture, which the fit uses.
    QSize previewFullSize;
    std::unique_ptr<TPuzzleCreator> Puzzle;
    QString PuzzleFileName;

protected:
    void Open() override;
    void Close() override;

    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Outside effects, one seam each.
    virtual QString chooseImageFile(const QString &startFolder, const QString &title,
                                    const QString &filter);
    virtual QString chooseFolder(const QString &startFolder, const QString &title,
                                 const QString &confirmCaption);
    virtual void showMessage(const QString &text);
    // A yes-or-no question; true for yes.
    virtual bool askQuestion(const QString &text);
    virtual void showPublishWindow();
    // Just before a run starts.
    virtual void runStarts(PuzzleCreation &) { }

private:
    void imageButton();
    void openRecentPicture(const QString &path);
    void storeButton();
    void createButton();
    void startCreation();
    void showProgress(int percent, TPuzzleCreator::Stage stage);
    void creationEnded(const QString &pageUrl);
    void cancelButton();
    void showRunning(bool running);
    void showReadProgress(int percent);
    void widenSizeLabel();
    void focusCreate();
    void setGameMessages(TPuzzleCreator::Inputs &run);
    void readPicture(const QString &path, bool tellIfUnreadable);
    void pictureRead(const QString &path, const UprightPicture &picture);
    void showBusy();
    void testButton();
    bool mayReplaceOtherFiles(TPuzzleCreator::Inputs &run);
    void tellWhereThePuzzleIs(const QString &folder);
    void showDefaultFolder();
    QString failureText() const;
    // Reads the picture the user chose; one that cannot be read is said.
    void previewChosenImage(const QString &path);
    void previewTypedImage();
    // Whether the picture at the path is still to be read for the preview.
    bool needsReading(const QString &path) const;
    void piecesChanged();
    void layOutPieceRow();
    static int pieceIndexFromSettings(const QString &key);
    QString imageFilter() const;

    std::unique_ptr<Ui::MainWindow> ui;
    PreviewRenderer m_renderer;
    PreviewLoader m_loader;
    QString m_previewedPath; // the path last loaded into the preview
    QString m_sizeBeforeRead; // the size label's text before the picture being read
    bool m_tellIfUnreadable = false; // for the picture being read
    bool m_createWhenRead = false; // Create waits for the picture being read
    std::unique_ptr<PuzzleCreation> m_creation;
    bool m_runInDefaultFolder = false; // the run's folder is the picture's own default one
    bool m_changedWhileCreating = false;
    bool m_closing = false;
    QShortcut *m_escape = nullptr;
};
