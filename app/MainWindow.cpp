#include "MainWindow.h"

#include "DefaultPuzzleFolder.h"
#include "MenuBar1.h"
#include "PublishWindow.h"
#include "PuzzleCreation.h"
#include "RecentPictures.h"
#include "TPuzzleCreator.h"
#include "UprightPicture.h"
#include "ZorenAnchors.h"
#include "ZorenGlobal.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

namespace {

constexpr int PieceItems = 20; // the popups offer 1 to 20 pieces
const QSize MinimumContent(640, 480);

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The one local file a drag carries; empty for folders, several files or anything else.
QString droppedFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile())
        return {};
    const QFileInfo file(url.toLocalFile());
    return file.isFile() ? file.absoluteFilePath() : QString();
}

// Large enough to cover the preview area on the largest screen, so the reduced copy never has to
// be enlarged.
QSize previewDecodeSize()
{
    QSize largest(1024, 768);
    for (const QScreen *screen : QGuiApplication::screens())
        largest = largest.expandedTo(screen->size() * screen->devicePixelRatio()); // in pixels
    return largest;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : ZorenWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    Name = property("Name").toString();
    widenSizeLabel();
    const QSize designed = size();
    applyAnchors(ui->centralwidget, designed);
    setMenuBar(MenuBar1());
    setDesignSize(designed, MinimumContent, true);

    // A shortcut of its own: a button's caption sets the button's shortcut from its access key.
    connect(new QShortcut(QKeySequence::Open, this), &QShortcut::activated, ui->PBPathToImage,
            &QPushButton::click);
    connect(ui->PBPathToImage, &QPushButton::clicked, this, &MainWindow::imageButton);
    connect(ui->PBPathToStore, &QPushButton::clicked, this, &MainWindow::storeButton);
    connect(ui->PBCreatePuzzle, &QPushButton::clicked, this, &MainWindow::createButton);
    connect(ui->PBTestPuzzle, &QPushButton::clicked, this, &MainWindow::testButton);
    connect(ui->PBPublishOnWeb, &QPushButton::clicked, this, &MainWindow::showPublishWindow);
    connect(ui->CBShowGrid, &QCheckBox::clicked, this, &MainWindow::DrawPreviewImage);
    connect(ui->PMPiecesHor, &QComboBox::currentIndexChanged, this, &MainWindow::piecesChanged);
    connect(ui->PMPiecesVer, &QComboBox::currentIndexChanged, this, &MainWindow::piecesChanged);
    connect(ui->CanvasImage, &PreviewCanvas::resized, this, &MainWindow::DrawPreviewImage);
    connect(ui->EFPathToImage, &QLineEdit::editingFinished, this, &MainWindow::previewTypedImage);
    connect(ui->PBCancel, &QPushButton::clicked, this, &MainWindow::cancelButton);
    // Escape is Cancel's only during a run.
    m_escape = new QShortcut(Qt::Key_Escape, this);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, ui->PBCancel, &QPushButton::click);
    connect(&m_loader, &PreviewLoader::loaded, this, &MainWindow::pictureRead);
    connect(&m_loader, &PreviewLoader::progress, this, &MainWindow::showReadProgress);
}

// The layout's label holds sizes of eight characters; a screen over about 2200 pixels wide gives
// nine. It grows to the left, where the right-aligned text before it gives way.
void MainWindow::widenSizeLabel()
{
    QLabel *size = ui->STPuzzleSize;
    constexpr int Padding = 6;
    const int needed = size->fontMetrics().horizontalAdvance(QStringLiteral("9999x9999")) + Padding;
    const int grow = needed - size->width();
    if (grow <= 0)
        return;
    size->setGeometry(size->geometry().adjusted(-grow, 0, 0, 0));
    ui->STChangeWindowSize->setGeometry(
        ui->STChangeWindowSize->geometry().adjusted(-grow, 0, -grow, 0));
}

MainWindow::~MainWindow()
{
    // QWidget's destructor hides the window, and a field losing focus then says its editing
    // finished: nothing of this class is left to take such a signal.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
}

void MainWindow::Open()
{
    setAcceptDrops(true);
    Puzzle = std::make_unique<TPuzzleCreator>();
    CloseAppOnExit = true;
    layOutPieceRow();
    setRecentPictureOpener([self = QPointer<MainWindow>(this)](const QString &path) {
        if (self)
            self->openRecentPicture(path);
    });

    ZorenSettings &settings = *Zoren->UserSettings;
    ui->EFFolderToStore->setText(settings.Get(key("StoreFolder"), QString()).toString());
    ui->EFPathToImage->setText(settings.Get(key("LastImage"), QString()).toString());
    ui->PMPiecesHor->setCurrentIndex(pieceIndexFromSettings(key("PiecesHor")));
    ui->PMPiecesVer->setCurrentIndex(pieceIndexFromSettings(key("PiecesVer")));
    ui->CBShowGrid->setChecked(settings.Get(key("ShowGrid"), true).toBool());
    // The counts follow the popups even where restoring selected the item already shown.
    piecesChanged();

    if (!ui->EFPathToImage->text().isEmpty())
        LoadPreviewImage(ui->EFPathToImage->text());
    DisableControl(true);
}

void MainWindow::Close()
{
    ZorenSettings &settings = *Zoren->UserSettings;
    settings.Set(key("LastImage"), ui->EFPathToImage->text());
    settings.Set(key("StoreFolder"), ui->EFFolderToStore->text());
    settings.Set(key("ShowGrid"), ui->CBShowGrid->isChecked());
    settings.Set(key("PiecesHor"), qint32(ui->PMPiecesHor->currentIndex()));
    settings.Set(key("PiecesVer"), qint32(ui->PMPiecesVer->currentIndex()));
}

// Only a hand-edited settings file holds an index outside the popup's items: the nearest item is
// taken.
int MainWindow::pieceIndexFromSettings(const QString &name)
{
    const int index = Zoren->UserSettings->Get(name, QStringLiteral("5")).toInt();
    return qBound(0, index, PieceItems - 1);
}

void MainWindow::layOutPieceRow()
{
    const QRect grid = ui->CBShowGrid->geometry();
    QRect hor = ui->PMPiecesHor->geometry();
    QRect x = ui->STX->geometry();
    QRect ver = ui->PMPiecesVer->geometry();
    hor.setWidth(55);
    x.setWidth(18);
    ver.setWidth(55);
    hor.moveLeft(grid.left() + grid.width() + 5);
    x.moveLeft(hor.left() + hor.width());
    ver.moveLeft(x.left() + x.width());
    ui->PMPiecesHor->setGeometry(hor);
    ui->STX->setGeometry(x);
    ui->PMPiecesVer->setGeometry(ver);

    // "Share Puzzle" follows the right edge: the window gets no narrower than keeps it clear of
    // the piece row.
    constexpr int Gap = 8;
    const int slack = ui->PBPublishOnWeb->x() - (ver.left() + ver.width() + Gap);
    const int narrowest = qMax(MinimumContent.width(), contentSize().width() - slack);
    setMinimumContentSize(QSize(narrowest, MinimumContent.height()));
}

void MainWindow::DisableControl(bool disable)
{
    if (disable && m_creation)
        m_changedWhileCreating = true;
    ui->PBTestPuzzle->setEnabled(!disable);
    ui->PBPublishOnWeb->setEnabled(!disable);
}

void MainWindow::LoadPreviewImage(const QString &path)
{
    readPicture(path, false);
}

// A large picture takes a while to decode: the window stays responsive meanwhile, and says what
// it is doing.
void MainWindow::readPicture(const QString &path, bool tellIfUnreadable)
{
    m_previewedPath = path;
    m_tellIfUnreadable = tellIfUnreadable;
    showDefaultFolder();
    PreviewImage = QImage();
    previewFullSize = QSize();
    // No size stands for a picture not read yet; an unreadable file nobody asked about gets the
    // earlier one back.
    if (!ui->STPuzzleSize->text().isEmpty())
        m_sizeBeforeRead = ui->STPuzzleSize->text();
    ui->STPuzzleSize->clear();
    ui->CanvasImage->showNote(
        Zoren->shownText(QStringLiteral("Reading the picture…"), key("Msg.ReadingPicture")));
    m_loader.load(path, previewDecodeSize());
    showBusy();
}

// A picture the user picks that cannot be shown is said, and no size is left standing for it.
void MainWindow::pictureRead(const QString &path, const UprightPicture &picture)
{
    PreviewImage = picture.image;
    previewFullSize = picture.image.isNull() ? QSize() : picture.fullSize;
    ui->CanvasImage->clear();
    DrawPreviewImage();
    showBusy();
    const bool create = std::exchange(m_createWhenRead, false);
    if (create)
        showRunning(false);
    if (PreviewImage.isNull()) {
        if (!m_tellIfUnreadable && !create) {
            ui->STPuzzleSize->setText(m_sizeBeforeRead);
            return;
        }
        ui->STPuzzleSize->setText(QStringLiteral("0x0"));
        showMessage(
            Zoren
                ->shownText(QStringLiteral("This file is not a picture that can be read:\n%1"),
                            key("Msg.NotAPicture"))
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (m_tellIfUnreadable)
        RecentPictures::remember(path);
    if (create)
        createButton();
}

// While Create waits for the picture, the bar shows how far it is read.
void MainWindow::showReadProgress(int percent)
{
    if (m_createWhenRead)
        showProgress(percent, TPuzzleCreator::Stage::Reading);
}

void MainWindow::previewChosenImage(const QString &path)
{
    readPicture(path, true);
}

bool MainWindow::needsReading(const QString &path) const
{
    // A path that failed is tried again: the picture may have been put there since.
    return path != m_previewedPath || (PreviewImage.isNull() && !m_loader.isLoading());
}

// A path typed or pasted into the field is previewed, and so sized, like a chosen one.
void MainWindow::previewTypedImage()
{
    const QString path = ui->EFPathToImage->text();
    if (path.trimmed().isEmpty() || !needsReading(path))
        return;
    DisableControl(true);
    previewChosenImage(path);
}

// The busy pointer while the window works for the user: reading a picture or making a puzzle.
void MainWindow::showBusy()
{
    if (m_loader.isLoading() || m_creation || m_createWhenRead)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void MainWindow::DrawPreviewImage()
{
    if (PreviewImage.isNull() || !Puzzle)
        return;
    const QSize area = ui->CanvasImage->size();
    const PreviewLayout layout = PreviewRenderer::layoutFor(previewFullSize, area);
    if (!layout.puzzle.isValid())
        return;
    Puzzle->PuzzleWidth = layout.puzzle.width();
    Puzzle->PuzzleHeight = layout.puzzle.height();
    PreviewStyle style;
    style.borderColor = Puzzle->BorderColor;
    style.borderSize = Puzzle->BorderSize;
    style.frameColor = Puzzle->FrameColor;
    style.across = Puzzle->PiecesHor;
    style.down = Puzzle->PiecesVer;
    style.grid = ui->CBShowGrid->isChecked();
    ui->CanvasImage->showPicture(m_renderer.compose(PreviewImage, layout.puzzle, style,
                                                    ui->CanvasImage->devicePixelRatioF()),
                                 layout.origin);
    ui->STPuzzleSize->setText(
        QStringLiteral("%1x%2").arg(layout.puzzle.width()).arg(layout.puzzle.height()));
}

void MainWindow::piecesChanged()
{
    if (!Puzzle)
        return;
    Puzzle->PiecesHor = ui->PMPiecesHor->currentText().toInt();
    Puzzle->PiecesVer = ui->PMPiecesVer->currentText().toInt();
    DrawPreviewImage();
    DisableControl(true);
}

QString MainWindow::imageFilter() const
{
    QStringList patterns { QStringLiteral("*.bmp"), QStringLiteral("*.jpg"),
                           QStringLiteral("*.gif"), QStringLiteral("*.png"),
                           QStringLiteral("*.jpeg") };
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    // HEIC and HEIF come through libheif, whatever Qt's own plugins read.
    patterns << QStringLiteral("*.heic") << QStringLiteral("*.heif");
    for (const char *format : { "webp", "tif", "tiff" }) {
        if (readable.contains(QByteArray(format)))
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    }
    return QStringLiteral("Image Files (%1)").arg(patterns.join(u' '));
}

void MainWindow::imageButton()
{
    const QString start = Zoren->UserSettings->Get(key("ImageFolder"), QString()).toString();
    const QString title
        = Zoren->Lng(QStringLiteral("Select a image to Puzzle"), key("Msg.SelectImage"));
    const QString chosen = chooseImageFile(start, title, imageFilter());
    if (chosen.isEmpty())
        return;
    const QFileInfo file(chosen);
    ui->EFPathToImage->setText(file.absoluteFilePath());
    Zoren->UserSettings->Set(key("ImageFolder"), file.absolutePath());
    previewChosenImage(file.absoluteFilePath());
    DisableControl(true);
    focusCreate();
}

// After a dialog the next step is Create: Enter presses it, not the button that opened the dialog.
void MainWindow::focusCreate()
{
    ui->PBCreatePuzzle->setFocus(Qt::OtherFocusReason);
}

// As if the picture had been chosen with "Image".
void MainWindow::openRecentPicture(const QString &path)
{
    ui->EFPathToImage->setText(path);
    previewChosenImage(path);
    DisableControl(true);
}

void MainWindow::storeButton()
{
    const QString start = Zoren->UserSettings->Get(key("StoreFolder"), QString()).toString();
    const QString confirm = Zoren->Lng(QStringLiteral("Select Folder"), key("Msg.SelectFolder"));
    const QString title = Zoren->Lng(QStringLiteral("Select Folder to Store Puzzle's files"),
                                     key("Msg.SelectFolderToStore"));
    const QString chosen = chooseFolder(start, title, confirm);
    if (chosen.isEmpty())
        return;
    QString folder = QFileInfo(chosen).absoluteFilePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    ui->EFFolderToStore->setText(folder);
    Zoren->UserSettings->Set(key("StoreFolder"), folder);
    DisableControl(true);
    focusCreate();
}

void MainWindow::createButton()
{
    const QString path = ui->EFPathToImage->text();
    if (m_creation || m_createWhenRead || path.trimmed().isEmpty())
        return;
    // The puzzle's size comes from the preview: its picture is read first, shown as the run's
    // first stage, which Cancel ends.
    if (needsReading(path) || m_loader.isLoading()) {
        if (needsReading(path)) {
            DisableControl(true);
            previewChosenImage(path);
        }
        m_createWhenRead = true;
        showRunning(true);
        showProgress(0, TPuzzleCreator::Stage::Reading);
        return;
    }
    if (PreviewImage.isNull())
        return;
    startCreation();
}

// The run takes the puzzle's settings by value and works on a thread of its own; the window shows
// its progress and can cancel it.
void MainWindow::startCreation()
{
    TPuzzleCreator::Inputs inputs = Puzzle->inputs();
    setGameMessages(inputs);
    inputs.PathToImage = ui->EFPathToImage->text();
    inputs.PathToStore = ui->EFFolderToStore->text();
    // With no folder chosen, each picture gets one of its own under the user's Pictures folder.
    const bool defaultFolder = inputs.PathToStore.trimmed().isEmpty();
    if (defaultFolder)
        inputs.PathToStore = DefaultPuzzleFolder(DefaultPuzzleFolder::standardRoot())
                                 .folderFor(inputs.PathToImage);
    if (inputs.PathToStore.isEmpty()) {
        showMessage(Zoren->shownText(QStringLiteral("Choose the folder to store the puzzle in with "
                                                    "\"Store to\" first."),
                                     key("Msg.NoFolder")));
        return;
    }
    if (!mayReplaceOtherFiles(inputs))
        return;
    // A missing folder is made when its parent exists (the default one with its parents), and
    // removed again if the run does not succeed.
    const QFileInfo folder(QDir::cleanPath(inputs.PathToStore));
    const bool makeFolder = defaultFolder || folder.absoluteDir().exists();
    m_creation = std::make_unique<PuzzleCreation>(std::move(inputs), makeFolder);
    m_runInDefaultFolder = defaultFolder;
    connect(m_creation.get(), &PuzzleCreation::progress, this, &MainWindow::showProgress);
    connect(m_creation.get(), &PuzzleCreation::finished, this, &MainWindow::creationEnded);
    // The run keeps the inputs it starts with; a change made while it runs (a resize) still
    // leaves the buttons off afterwards, as it would after the run.
    m_changedWhileCreating = false;
    showRunning(true);
    showProgress(0, TPuzzleCreator::Stage::Reading);
    runStarts(*m_creation);
    m_creation->start();
}

// The page's game messages (the timer, the congratulations, "Start again") are in the language
// the puzzle is made in.
void MainWindow::setGameMessages(TPuzzleCreator::Inputs &run)
{
    run.MsgCongratul = Zoren->shownText(run.MsgCongratul, key("Page.Congratulation"));
    run.MsgTimestart = Zoren->shownText(run.MsgTimestart, key("Page.TimerStarts"));
    run.MsgStartagain = Zoren->shownText(run.MsgStartagain, key("Page.StartAgain"));
    run.MsgTimeprocess = Zoren->shownText(run.MsgTimeprocess, key("Page.TimeOfGame"));
}

void MainWindow::showProgress(int percent, TPuzzleCreator::Stage stage)
{
    struct Text
    {
        const char *key;
        const char *text;
    };
    static const Text texts[] = {
        { "Msg.StageReading", "Reading the picture… %p%" },
        { "Msg.StagePieces", "Cutting the pieces… %p%" },
        { "Msg.StagePage", "Writing the page… %p%" },
    };
    const Text &text = texts[int(stage)];
    ui->PGCreate->setFormat(
        Zoren->shownText(QString::fromUtf8(text.text), QString::fromLatin1(text.key)));
    ui->PGCreate->setValue(percent);
}

// During a run its progress and Cancel take the place of the size line; the inputs are off.
void MainWindow::showRunning(bool running)
{
    ui->TPEditions->setEnabled(!running);
    ui->STChangeWindowSize->setVisible(!running);
    ui->STPuzzleSize->setVisible(!running);
    ui->PGCreate->setVisible(running);
    ui->PBCancel->setVisible(running);
    ui->PBCancel->setEnabled(running);
    m_escape->setEnabled(running);
    ui->PGCreate->setValue(0);
    showBusy();
}

void MainWindow::cancelButton()
{
    if (std::exchange(m_createWhenRead, false))
        showRunning(false);
    if (!m_creation)
        return;
    ui->PBCancel->setEnabled(false);
    m_creation->cancel();
}

void MainWindow::creationEnded(const QString &pageUrl)
{
    // Gone once this signal has returned.
    PuzzleCreation *run = m_creation.release();
    run->deleteLater();
    showRunning(false);
    // A cancelled run leaves the folder, and the window, as they were; nothing to say.
    if (run->wasCancelled()) {
        if (m_changedWhileCreating)
            DisableControl(true);
        return;
    }
    Puzzle->setResults(run->takeResults());
    PuzzleFileName = pageUrl;
    // The note is what lets the next run of this picture use the folder again, told or not.
    if (m_runInDefaultFolder && !PuzzleFileName.isEmpty())
        DefaultPuzzleFolder::markAsPictures(QDir::cleanPath(Puzzle->PathToStore),
                                            Puzzle->PathToImage);
    // A run that ended while the window closes has nobody to tell.
    if (m_closing)
        return;
    if (PuzzleFileName.isEmpty()) {
        // A failed run must not pass for a puzzle: the buttons would test and share an empty page
        // with the pieces of an earlier one.
        DisableControl(true);
        showMessage(Zoren->shownText(QStringLiteral("The puzzle could not be created."),
                                     key("Msg.CreateFailed"))
                    + QStringLiteral("\n\n") + failureText());
        return;
    }
    DisableControl(m_changedWhileCreating);
    if (m_runInDefaultFolder)
        tellWhereThePuzzleIs(QDir::cleanPath(Puzzle->PathToStore));
}

// The empty folder field shows where Create puts the puzzle of the picture.
void MainWindow::showDefaultFolder()
{
    const QString folder = m_previewedPath.trimmed().isEmpty()
        ? QString()
        : DefaultPuzzleFolder(DefaultPuzzleFolder::standardRoot()).folderFor(m_previewedPath);
    ui->EFFolderToStore->setPlaceholderText(QDir::toNativeSeparators(folder));
}

// The user chose no folder, so the puzzle's place is said, with the offer to open it.
void MainWindow::tellWhereThePuzzleIs(const QString &folder)
{
    showDefaultFolder();
    const QString question
        = Zoren
              ->shownText(QStringLiteral("The puzzle is in %1.\n\nOpen this folder?"),
                          key("Msg.PuzzleIsIn"))
              .arg(QDir::toNativeSeparators(folder));
    if (askQuestion(question))
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Why the last run failed, in the user's language.
QString MainWindow::failureText() const
{
    using Failure = TPuzzleCreator::Failure;
    struct Reason
    {
        Failure failure;
        const char *key;
        const char *text;
    };
    static const Reason reasons[] = {
        { Failure::NoImage, "Msg.NoImageFile", "There is no picture file at %1." },
        { Failure::NoFolder, "Msg.NoSuchFolder", "There is no folder %2." },
        { Failure::NotAPicture, "Msg.NotAPicture",
          "This file is not a picture that can be read:\n%1" },
        { Failure::Unusable, "Msg.UnusableSize",
          "The puzzle is too small for so many pieces: make the window larger or choose fewer "
          "pieces." },
        { Failure::Busy, "Msg.FolderBusy",
          "Another puzzle is being written into %2. Try again when it is done." },
        { Failure::CannotWrite, "Msg.CannotWrite",
          "The puzzle's files cannot be written into %2. Check that the folder is writable and "
          "the disk is not full." },
        { Failure::OtherFiles, "Msg.OtherFilesAppeared",
          "Files that are not part of a puzzle have appeared in %2. Nothing was replaced." },
    };
    const QString image = QDir::toNativeSeparators(Puzzle->PathToImage);
    const QString folder = QDir::toNativeSeparators(Puzzle->PathToStore);
    for (const Reason &reason : reasons) {
        if (reason.failure != Puzzle->lastFailure())
            continue;
        QString text
            = Zoren->shownText(QString::fromUtf8(reason.text), QString::fromLatin1(reason.key));
        // Only the places a text names are filled in.
        if (text.contains(QStringLiteral("%1")))
            text = text.arg(image);
        return text.replace(QStringLiteral("%2"), folder);
    }
    return Zoren->shownText(QStringLiteral("Something unexpected went wrong."),
                            key("Msg.UnknownFailure"));
}

// Files in the folder that are not the earlier puzzle's there are the user's: they are replaced
// only with the user's yes.
bool MainWindow::mayReplaceOtherFiles(TPuzzleCreator::Inputs &run)
{
    constexpr int NamesShown = 6;
    const QStringList others = TPuzzleCreator(run).otherFiles();
    if (others.isEmpty())
        return true;
    QStringList shown = others.mid(0, NamesShown);
    if (others.size() > NamesShown)
        shown << QStringLiteral("…");
    const QString question
        = Zoren
              ->shownText(
                  QStringLiteral("The folder already holds files of the same names that are not "
                                 "part of a puzzle:\n%1\n\nReplace them with the puzzle's?"),
                  key("Msg.ReplaceFiles"))
              .arg(shown.join(u'\n'));
    if (!askQuestion(question))
        return false;
    run.replaceOtherFiles = true;
    return true;
}

void MainWindow::testButton()
{
    if (!PuzzleFileName.isEmpty())
        QDesktopServices::openUrl(QUrl(PuzzleFileName));
}

// Closing or quitting during a run stops it and waits: nothing is left half-written.
void MainWindow::closeEvent(QCloseEvent *event)
{
    m_createWhenRead = false;
    // Nobody waits for the picture any more: its read stops at the next row.
    m_loader.drop();
    if (m_creation) {
        m_closing = true;
        m_creation->cancel();
        m_creation->wait();
        m_closing = false;
    }
    ZorenWindow::closeEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    ZorenWindow::resizeEvent(event);
    DisableControl(true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QString file = droppedFile(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    openPicture(file);
}

void MainWindow::openPicture(const QString &path)
{
    ui->EFPathToImage->setText(path);
    previewChosenImage(path);
}

QString MainWindow::chooseImageFile(const QString &startFolder, const QString &title,
                                    const QString &filter)
{
    return QFileDialog::getOpenFileName(this, title, startFolder, filter);
}

QString MainWindow::chooseFolder(const QString &startFolder, const QString &title,
                                 const QString &confirmCaption)
{
    QFileDialog dialog(this, title, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, confirmCaption);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void MainWindow::showMessage(const QString &text)
{
    QMessageBox::warning(this, windowTitle(), text);
}

bool MainWindow::askQuestion(const QString &text)
{
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
        == QMessageBox::Yes;
}

void MainWindow::showPublishWindow()
{
    PublishWindow::instance(Puzzle.get())->ShowPublish();
}
