/*
 * Checks the shipped language files (default, German, French) against the program's windows. A
 * language is switched through the Language menu item, and a zero-time timer answers the file
 * dialog that the item opens; captions, tool tips and Qt's own button texts are then compared.
 * Each named control's text is measured against the part of it the window shows, at the layout's
 * size and at the minimum size, and every cut text is gathered into one failure. The keys to
 * translate are recorded by opening the windows while the language table notes each lookup,
 * messages and page texts are added by hand, and each translation must hold all of them.
 */
#include "AboutWindow.h"
#include "MainWindow.h"
#include "PublishWindow.h"
#include "ServicesFixture.h"
#include "TPuzzleCreator.h"
#include "TestRegistry.h"
#include "ui_MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

// The language files that come with the program translate every text the windows show and every
// message: a key missing from one of them would leave that text in English.
namespace {

// The part of a control its window shows: its rectangle cut by every parent up to the window.
QRect shownPart(const QWidget *control)
{
    // Starts in the control's own coordinates, so every cut below is made in them too.
    QRect part = control->rect();
    // Walks up through the parents but stops at the control's window, so a dialog's controls are
    // cut by the dialog and not by whatever lies behind it.
    for (const QWidget *w = control; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        // The parent's rectangle, mapped into the control's coordinates, cuts the part; a 100 wide
        // button at x 60 in a 120 wide parent maps it to (-60, 0) and keeps a width of 60.
        part &= QRect(control->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    // Empty when some parent hides the control entirely, and then any positive need fails.
    return part;
}

QString plain(QString text)
{
    // Drops the access-key marks so that only the shown text is measured: a lone "&" goes, and of
    // "&&" only the second goes, leaving one. "Puzzle &erstellen" becomes "Puzzle erstellen" and
    // "a && b" becomes "a & b"; spaces at the ends are trimmed.
    return text.remove(QRegularExpression(QStringLiteral("&(?!&)"))).trimmed();
}

// The room a control's text needs; an empty size where nothing is measured. Only a label's
// height counts (buttons and boxes centre one line in whatever height they have).
QSize roomNeeded(QWidget *w)
{
    // The control's own font, which may differ from the window's, is the one its text is drawn in.
    const QFontMetrics metrics = w->fontMetrics();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // A label with no text, or one that shows a picture, has nothing to fit and answers an
        // empty size.
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return {};
        // A wrapped text fills its label's width, shown or not.
        if (label->wordWrap()) {
            // The label's width sets the line length and the 10000 high box lets the wrapped lines
            // grow downwards, so the height is what the wrapping needs at that width.
            const QRect text = metrics.boundingRect(QRect(0, 0, label->width(), 10000),
                                                    Qt::TextWordWrap, plain(label->text()));
            // The margin lies on both sides of the text, across and down.
            return text.size() + QSize(2 * label->margin(), 2 * label->margin());
        }
        // Without wrapping the text keeps its own lines, so both the longest line's width and the
        // height of all the lines must fit.
        const QRect text = metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, plain(label->text()));
        return text.size() + QSize(2 * label->margin(), 2 * label->margin());
    }
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        // The text between the style's margins, clear of the button's frame.
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // Only the width is asked for (height 0), with the style's margin on both sides: a text 80
        // wide with a margin of 6 needs 92.
        return QSize(metrics.horizontalAdvance(plain(button->text())) + 2 * margin, 0);
    }
    if (auto *check = qobject_cast<QCheckBox *>(w)) {
        const QStyle *style = check->style();
        // Indicator, the gap after it and the text lie one after another across the box.
        return QSize(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check)
                         + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check)
                         + metrics.horizontalAdvance(plain(check->text())),
                     0);
    }
    if (auto *group = qobject_cast<QGroupBox *>(w))
        return QSize(metrics.horizontalAdvance(group->title()) + 16, 0);
    // Any other kind of control answers an empty size, which the caller skips.
    return {};
}

} // namespace

class TestLanguages : public QObject
{
    Q_OBJECT

    // Every key looked up with a text while the windows open: the language table records the
    // texts it answers when asked to.
    static QStringList windowKeys()
    {
        ServicesFixture services;
        // Recording starts before any window is built, so every key that the constructors and
        // openWindow ask for is noted in the table's storage.
        Zoren->Lang->StoreLang = true;
        TPuzzleCreator puzzle;
        {
            // The inner braces close the windows while recording is still on, so lookups made as
            // they are destroyed are kept as well.
            MainWindow main;
            main.openWindow();
            AboutWindow about;
            about.openWindow();
            // The publish window takes the creator it would publish; an empty one is enough for
            // its texts.
            PublishWindow publish(&puzzle);
            publish.openWindow();
        }
        // Switched off before the storage is read, so nothing looked up afterwards is added.
        Zoren->Lang->StoreLang = false;
        QStringList keys;
        for (const auto &[key, value] : Zoren->Lang->LangSet->Storage) {
            // A key recorded with an empty text has nothing shown to translate and is left out.
            if (!value.toString().isEmpty())
                keys << key;
        }
        return keys;
    }

    static QStringList messageKeys()
    {
        // Keys of messages, progress stages, the page's game texts, an edit menu and the program's
        // identity, named by hand beside those the windows record.
        return { "Msg.SelectImage",
                 "Msg.SelectFolder",
                 "Msg.SelectFolderToStore",
                 "Msg.CreateFailed",
                 "Msg.ReplaceFiles",
                 "Msg.NotAPicture",
                 "Msg.NoFolder",
                 "Msg.PuzzleIsIn",
                 "Msg.NoImageFile",
                 "Msg.NoSuchFolder",
                 "Msg.UnusableSize",
                 "Msg.FolderBusy",
                 "Msg.CannotWrite",
                 "Msg.OtherFilesAppeared",
                 "Msg.UnknownFailure",
                 "Msg.ReadingPicture",
                 "Msg.StageReading",
                 "Msg.StagePieces",
                 "Msg.StagePage",
                 "Msg.YouShould",
                 "Msg.ErrorConnection",
                 "Msg.MissingFile",
                 "Msg.NoPuzzle",
                 "Msg.SiteSays",
                 "Msg.SiteRefused",
                 "Msg.UploadHostNotFound",
                 "Msg.UploadRefused",
                 "Msg.UploadTimedOut",
                 "Msg.UploadBroken",
                 "Msg.UploadUntrusted",
                 "Msg.UploadInsecure",
                 "Msg.UploadProxy",
                 "Msg.UploadTooLarge",
                 "Msg.UploadFailed",
                 "Page.Congratulation",
                 "Page.TimerStarts",
                 "Page.StartAgain",
                 "Page.TimeOfGame",
                 "Msg",
                 "ZorenEdit.Menu.Cut",
                 "ZorenEdit.Menu.Copy",
                 "ZorenEdit.Menu.Paste",
                 "ZorenEdit.Menu.Clear",
                 "ZorenEdit.Menu.Select",
                 "Application.ProgramName",
                 "Application.VendorSite",
                 "Application.VendorSiteUrl" };
    }

private slots:
    // Switching from a translation back to the default language (whose file translates nothing)
    // brings back the layouts' own texts at once, menus and tool tips included; a text the
    // window set itself (the puzzle size) stays.
    void backToTheDefaultLanguage()
    {
        // PICTAVIA_LANGUAGES is the folder the shipped .lng files are read from, in every test
        // here.
        const QString folder = QStringLiteral(PICTAVIA_LANGUAGES);
        // Starting in German gives the switch back translated texts to undo.
        ServicesFixture services(ConfigHome::readFile(folder + "/deutsch.lng"));
        MainWindow window;
        window.show();
        // A text the window sets itself, which must come through the switch unchanged.
        window.controls()->STPuzzleSize->setText(QStringLiteral("466x350"));
        QCOMPARE(window.controls()->PBCreatePuzzle->text(), QStringLiteral("Puzzle &erstellen"));
        // trigger() opens the language file dialog modally and returns only once it closes; the
        // zero-time timer fires inside that dialog's event loop, picks the default file and
        // accepts, as a user would.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->selectFile(folder + "/default.lng");
            QMetaObject::invokeMethod(dialog, "accept");
        });
        window.findChild<QAction *>("LanguageItem")->trigger();
        // The table now holds the chosen file, so the comparisons below read what the switch left
        // behind.
        QCOMPARE(Zoren->Lang->LangFile, folder + "/default.lng");
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("Kalvoro - easy way to create advanced web advertising"));
        QCOMPARE(window.controls()->PBCreatePuzzle->text(), QStringLiteral("&Create Puzzle"));
        QCOMPARE(window.controls()->PBPathToImage->toolTip(),
                 QStringLiteral("Select image to puzzle"));
        QCOMPARE(window.controls()->TPEditions->tabText(0), QStringLiteral("Free Edition"));
        QCOMPARE(window.findChild<QAction *>("FileQuit")->text(), QStringLiteral("&Quit"));
        QCOMPARE(window.controls()->STPuzzleSize->text(), QStringLiteral("466x350"));
    }

    // In every shipped language, at the layout's size and at the smallest the window allows,
    // every text has the room it needs in its control.
    void textsFitTheirControls_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("windowName");
        QTest::addColumn<bool>("smallest");
        const QString folder = QStringLiteral(PICTAVIA_LANGUAGES);
        // Three languages, three windows and two sizes make 18 rows, named like "deutsch.lng
        // PublishWindow smallest".
        for (const char *language : { "default.lng", "deutsch.lng", "francais.lng" }) {
            for (const char *window : { "MainWindow", "AboutWindow", "PublishWindow" }) {
                for (const bool smallest : { false, true }) {
                    QTest::addRow("%s %s%s", language, window, smallest ? " smallest" : "")
                        << QDir(folder).filePath(QString::fromLatin1(language))
                        << QString::fromLatin1(window) << smallest;
                }
            }
        }
    }
    void textsFitTheirControls()
    {
        QFETCH(QString, file);
        QFETCH(QString, windowName);
        QFETCH(bool, smallest);
        // The row's language text is loaded before any window is built, so every window opens in
        // it.
        ServicesFixture services(ConfigHome::readFile(file));
        TPuzzleCreator puzzle;
        // Held as the shared base, so one loop measures whichever window the row names.
        std::unique_ptr<ZorenWindow> window;
        if (windowName == u"MainWindow")
            window = std::make_unique<MainWindow>();
        else if (windowName == u"AboutWindow")
            window = std::make_unique<AboutWindow>();
        else
            window = std::make_unique<PublishWindow>(&puzzle);
        window->show();
        // At its minimum size a window gives its controls the least room, where a longer
        // translation is most likely cut.
        if (smallest)
            window->resize(window->minimumSize());
        // Lets the show and the resize lay the controls out before they are measured; without it
        // they still have their earlier sizes.
        QCoreApplication::processEvents();
        QStringList cut;
        // findChildren reaches every descendant, not only the direct children.
        for (QWidget *control : window->findChildren<QWidget *>()) {
            // Only controls of the layout carry names; Qt's inner widgets start with "qt_" and
            // hold none of the program's texts.
            if (control->objectName().isEmpty() || control->objectName().startsWith(u"qt_"))
                continue;
            const QRect shown = shownPart(control);
            const QSize need = roomNeeded(control);
            // QSize::isEmpty is true when either side is zero or less, so this skips only sizes
            // with neither side positive; a button's need of 120x0 goes on and is checked on its
            // width, its zero height never exceeding anything.
            if (need.isEmpty() && need.height() <= 0 && need.width() <= 0)
                continue;
            // A need larger than the shown part on either side is recorded; the loop goes on, so
            // one run names every cut text.
            if (need.width() > shown.width() || need.height() > shown.height())
                cut << QStringLiteral("%1 needs %2x%3, has %4x%5")
                           .arg(control->objectName())
                           .arg(need.width())
                           .arg(need.height())
                           .arg(shown.width())
                           .arg(shown.height());
        }
        // The progress bar shows each stage's text at its fullest.
        if (auto *bar = window->findChild<QProgressBar *>("PGCreate")) {
            // Each progress stage's language key beside its English text.
            const QStringList stages[] = {
                { "Msg.StageReading", "Reading the picture… %p%" },
                { "Msg.StagePieces", "Cutting the pieces… %p%" },
                { "Msg.StagePage", "Writing the page… %p%" },
            };
            for (const QStringList &stage : stages) {
                // "%p" given 100 is the widest a percentage reads, such as "Reading the picture…
                // 100%".
                const QString text
                    = Zoren->shownText(stage[1], stage[0]).replace(QStringLiteral("%p"), "100");
                const int need = bar->fontMetrics().horizontalAdvance(text) + 8;
                // The bar is judged on the part the window shows, as the other controls are.
                if (need > shownPart(bar).width())
                    cut << QStringLiteral("%1 needs %2, has %3")
                               .arg(text)
                               .arg(need)
                               .arg(shownPart(bar).width());
            }
        }
        // Every cut is named in the failure, one per line.
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    void everyTextIsTranslated_data()
    {
        QTest::addColumn<QString>("file");
        const QString folder = QStringLiteral(PICTAVIA_LANGUAGES);
        // Only the translations are checked; the default language is the program's own texts.
        for (const QString &name :
             { QStringLiteral("deutsch.lng"), QStringLiteral("francais.lng") })
            QTest::newRow(qPrintable(name)) << QDir(folder).filePath(name);
    }
    void everyTextIsTranslated()
    {
        QFETCH(QString, file);
        // static, so the windows are opened and their keys recorded once, on the first row, and
        // reused by the second.
        static const QStringList keys = windowKeys() + messageKeys();
        // Guards against an empty or barely filled recording, with which every file would pass.
        QVERIFY(keys.size() > 60);
        // The file is read on its own, so the check sees only the keys it holds itself.
        ZorenSettings language(file, false);
        QStringList missing;
        for (const QString &key : keys) {
            // The table stores keys in a normalised form, so each key is normalised before it is
            // looked up.
            if (!language.Storage.contains(ZorenSettings::normalizedKey(key)))
                missing << key;
        }
        // The size label shows numbers and "x" reads the same everywhere; the About window's
        // title, name and link come from the identity texts.
        for (const char *same : { "mainwindow.statictext.stpuzzlesize", "mainwindow.statictext.stx",
                                  "aboutwindow.title", "aboutwindow.statictext.stprogramname",
                                  "aboutwindow.statictext.ustvendorsite" })
            missing.removeAll(QLatin1String(same));
        // Every missing key is named, one per line.
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
    }
    // Qt's own windows follow the language chosen, at once: the standard buttons of a message box
    // and of a file dialog read as in the language file's locale, and English again without one.
    void qtDialogsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("cancel");
        // Each row starts in one language, chooses another through the menu and gives Cancel as
        // that language writes it; the last row goes back from German to the default.
        QTest::newRow("German") << "default.lng"
                                << "deutsch.lng"
                                << "Abbrechen";
        QTest::newRow("French") << "default.lng"
                                << "francais.lng"
                                << "Annuler";
        QTest::newRow("back to English") << "deutsch.lng"
                                         << "default.lng"
                                         << "Cancel";
    }
    void qtDialogsFollowTheLanguage()
    {
        QFETCH(QString, first);
        QFETCH(QString, chosen);
        QFETCH(QString, cancel);
        const QDir folder(QStringLiteral(PICTAVIA_LANGUAGES));
        ServicesFixture services(ConfigHome::readFile(folder.filePath(first)));
        MainWindow window;
        window.show();
        // As in the first test: the timer answers the modal file dialog that trigger() opens.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->selectFile(folder.filePath(chosen));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        window.findChild<QAction *>("LanguageItem")->trigger();
        QCOMPARE(Zoren->Lang->LangFile, folder.filePath(chosen));

        // Built after the switch, the box takes its button texts from the translation in force
        // now.
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), cancel);
        QFileDialog files(nullptr);
        // Qt builds its own dialog widgets only when the platform's dialog is not used, so only
        // then is there a button box to find.
        files.setOption(QFileDialog::DontUseNativeDialog);
        auto *buttons = files.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), cancel);
    }
};

PICTAVIA_TEST(TestLanguages)
#include "tst_languages.moc"
