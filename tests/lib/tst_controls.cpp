/*
 * Tests the edit field's context-menu tags, the language-folder lookup and the link label, with
 * each slot building its own widgets and dropping them on return. The edit tests drive ZorenEdit
 * through ContextualMenuAction, performTag and buildContextMenu, starting from a fixed text,
 * selection and clipboard, and then read back all three. The link tests show their window before
 * checking it, and they install a BrowserCatcher first, so that clicks are recorded rather than
 * handed to a browser.
 */
#include "BrowserCatcher.h"
#include "ServicesFixture.h"
#include "TestRegistry.h"
#include "UrlStaticText.h"
#include "ZorenEdit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestControls : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the tag and the field's text, clipboard and selection afterwards. Copy and
    // Select still act on a read-only field, while Cut, Paste and Clear leave all three untouched.
    // Tags match without regard to case.
    void editTags_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("text"); // afterwards
        QTest::addColumn<QString>("clipboard"); // afterwards
        QTest::addColumn<QString>("selected"); // afterwards
        // The field holds "hello world" with "world" selected; the clipboard holds "clip".
        QTest::newRow("copy") << "Copy" << false << "hello world"
                              << "world"
                              << "world";
        QTest::newRow("copy, any case") << "cOPY" << false << "hello world"
                                        << "world"
                                        << "world";
        QTest::newRow("copy read-only") << "Copy" << true << "hello world"
                                        << "world"
                                        << "world";
        // Cut moves "world" to the clipboard, leaves "hello " with its trailing space, and leaves
        // nothing selected.
        QTest::newRow("cut") << "Cut" << false << "hello "
                             << "world"
                             << "";
        QTest::newRow("cut read-only") << "Cut" << true << "hello world"
                                       << "clip"
                                       << "world";
        // Paste replaces the selected "world" with "clip", and the clipboard keeps its text.
        QTest::newRow("paste") << "Paste" << false << "hello clip"
                               << "clip"
                               << "";
        QTest::newRow("paste read-only") << "Paste" << true << "hello world"
                                         << "clip"
                                         << "world";
        // Clear empties the whole text, not just the selected "world", and leaves the clipboard
        // alone.
        QTest::newRow("clear whole field") << "Clear" << false << ""
                                           << "clip"
                                           << "";
        QTest::newRow("clear read-only") << "Clear" << true << "hello world"
                                         << "clip"
                                         << "world";
        QTest::newRow("select") << "Select" << false << "hello world"
                                << "clip"
                                << "hello world";
        QTest::newRow("select read-only") << "SELECT" << true << "hello world"
                                          << "clip"
                                          << "hello world";
        // Unknown and empty tags change nothing, yet editTags still requires a true return for
        // them.
        QTest::newRow("unknown tag") << "Bold" << false << "hello world"
                                     << "clip"
                                     << "world";
        QTest::newRow("empty tag") << "" << false << "hello world"
                                   << "clip"
                                   << "world";
    }
    void editTags()
    {
        QFETCH(QString, tag);
        QFETCH(bool, readOnly);
        ZorenEdit field;
        field.setText(QStringLiteral("hello world"));
        // Offset 6 and length 5 select "world" in "hello world".
        field.setSelection(6, 5);
        field.setReadOnly(readOnly);
        // The clipboard is shared by the whole process and kept between rows, so it is reset here;
        // otherwise a Cut row would leave "world" for the next row.
        QApplication::clipboard()->setText(QStringLiteral("clip"));
        QAction entry;
        // The action carries the tag in its data, the way the entries of buildContextMenu carry
        // theirs.
        entry.setData(tag);
        QVERIFY(field.ContextualMenuAction(&entry));
        QTEST(field.text(), "text");
        QTEST(QApplication::clipboard()->text(), "clipboard");
        QTEST(field.selectedText(), "selected");
    }

    // Select on an empty field must still report success and must leave neither text nor a
    // selection.
    void selectOnEmptyFieldChangesNothing()
    {
        ZorenEdit field;
        QVERIFY(field.performTag(QStringLiteral("Select")));
        QCOMPARE(field.selectedText(), QString());
        QCOMPARE(field.text(), QString());
    }

    // With a read-only field and its whole text selected, the menu must list all five tags in
    // order but enable only Copy and Select. This matches what editTags shows a read-only field
    // still doing. Separators carry no tag and are skipped.
    void contextMenuCarriesTheTags()
    {
        ZorenEdit field;
        field.setText(QStringLiteral("address"));
        field.setReadOnly(true);
        field.selectAll();
        // The test takes ownership of the returned menu, and unique_ptr deletes it at the end of
        // the slot.
        std::unique_ptr<QMenu> menu(field.buildContextMenu());
        QStringList tags;
        QStringList enabled;
        for (QAction *entry : menu->actions()) {
            if (entry->isSeparator())
                continue;
            tags << entry->data().toString();
            if (entry->isEnabled())
                enabled << entry->data().toString();
        }
        QCOMPARE(tags, (QStringList { "Cut", "Copy", "Paste", "Clear", "Select" }));
        QCOMPARE(enabled, (QStringList { "Copy", "Select" }));
    }

    // languageFolder falls back to bin/lang when neither folder exists. It takes the share folder
    // one level above bin once that exists, and takes bin/lang again once bin/lang exists too. The
    // folders are created one at a time, so each comparison sees one more of them.
    void languageFolderBesideOrInstalled()
    {
        QTemporaryDir root;
        const QString bin = root.filePath("bin");
        QDir().mkpath(bin);
        // Neither: the folder beside the program, where a user would put one.
        QCOMPARE(ZorenClass::languageFolder(bin), bin + "/lang");
        QDir().mkpath(root.filePath("share/pictavia/lang"));
        QCOMPARE(ZorenClass::languageFolder(bin), root.filePath("share/pictavia/lang"));
        QDir().mkpath(bin + "/lang");
        QCOMPARE(ZorenClass::languageFolder(bin), bin + "/lang");
    }

    // Even after the caller sets a black palette, the shown link must draw its text blue (0, 0,
    // 255) and underlined, show a pointing hand, and stay blue while hovered.
    void linkLooksLikeALink()
    {
        QWidget window;
        auto *link = new UrlStaticText(&window);
        link->setText(QStringLiteral("site"));
        QPalette black = link->palette();
        black.setColor(QPalette::WindowText, Qt::black);
        link->setPalette(black);
        window.show();
        QCOMPARE(link->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        // Point (3, 3) lies inside the link, so this is a hover, and the colour must not change on
        // it.
        QTest::mouseMove(link, QPoint(3, 3));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 255));
    }

    void linkOpensItsCurrentAddress()
    {
        // The catcher is created before the clicks and destroyed after them, so every http, https
        // and file address the link opens lands in opened.
        BrowserCatcher browser;
        QWidget window;
        auto *link = new UrlStaticText(&window);
        // The link is given a size, so the click, which QTest sends to the widget's centre, lands
        // on it.
        link->resize(100, 20);
        window.show();
        // No URL has been set yet, so this click must not reach the browser.
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(browser.opened.size(), 0);
        // URL is set twice, and only the second address may be opened: the link uses the URL it
        // holds when clicked.
        link->URL = QStringLiteral("https://pictavia.example.org/first");
        link->URL = QStringLiteral("https://pictavia.example.org/second");
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(browser.opened, QList<QUrl> { QUrl("https://pictavia.example.org/second") });
    }
};

PICTAVIA_TEST(TestControls)
#include "tst_controls.moc"
