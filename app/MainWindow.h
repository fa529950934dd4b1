#pragma once

#include "PreviewRenderer.h"
#include "ZorenWindow.h"

#include <memory>

#include <QImage>

class TPuzzleCreator;
namespace Ui {
class MainWindow;
}

// The program's one working window: pick an image (button or drop), an output folder and the
// piece counts, see the preview with its grid, create the puzzle, test it in the browser and share
// it. Remembers its inputs in the settings. Closing it quits the program.
class MainWindow : public ZorenWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The one main window, made when there is none.
    static MainWindow *instance();

    // Decodes the file for the preview and draws it; a file that is not a picture leaves the
    // preview empty (and the puzzle size and its label as they were).
    void LoadPreviewImage(const QString &path);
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

private:
    void imageButton();
    void openRecentPicture(const QString &path);
    void storeButton();
    void createButton();
    void testButton();
    bool mayReplaceOtherFiles();
    void tellWhereThePuzzleIs(const QString &folder);
    void showDefaultFolder();
    QString failureText() const;
    // Both false when the picture cannot be read, which the user is told.
    bool previewChosenImage(const QString &path);
    bool previewTypedImage();
    void piecesChanged();
    void layOutPieceRow();
    static int pieceIndexFromSettings(const QString &key);
    QString imageFilter() const;

    std::unique_ptr<Ui::MainWindow> ui;
    PreviewRenderer m_renderer;
    QString m_previewedPath; // the path last loaded into the preview
    bool m_creating = false;
    bool m_changedWhileCreating = false;
};
