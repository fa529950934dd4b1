/*
 * Drives the publish window through its real controls against local capture servers, a running
 * site and settings kept by ServicesFixture, with each message box recorded instead of shown. Most
 * tests build a puzzle in a temporary folder, point the program folder's local.txt at a server,
 * open a window, act on controls found by object name and close it. They then call settle() so the
 * deferred deletion runs and the QPointer can show the window gone. Clicking Publish returns only
 * once the upload has ended, so timers set before the click fire inside it and can inspect the
 * waiting window. Settings written when one window closes are read by the next window opened in
 * the same fixture.
 */
#include "CaptureServer.h"
#include "ProgressWheel.h"
#include "PublishRun.h"
#include "PublishWindow.h"
#include "RunningSite.h"
#include "ServicesFixture.h"
#include "TestRegistry.h"
#include "UrlStaticText.h"
#include "ZorenEdit.h"

#include <functional>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The real window with its message boxes captured.
class TestablePublishWindow : public PublishWindow
{
public:
    using PublishWindow::PublishWindow;
    // Texts passed to showMessage, in order. Tests compare the whole list, so an extra or a
    // missing message fails them.
    QStringList messages;
    // Called after each recorded message when set. closingWhileWaitingCancels uses it to notice
    // whether any message appeared at all.
    std::function<void()> onMessage;

    // Looks a child up by type and object name. A missing control stops the whole run with qFatal
    // naming it, rather than letting the test dereference null.
    template<typename T> T *control(const char *name) const
    {
        T *found = findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    // Shorthands for the three control types the tests use most often.
    QLineEdit *edit(const char *name) const { return control<QLineEdit>(name); }
    QCheckBox *check(const char *name) const { return control<QCheckBox>(name); }
    QPushButton *button(const char *name) const { return control<QPushButton>(name); }

protected:
    // Records the text instead of opening a box, so a test never blocks on a modal dialog and can
    // compare the exact wording.
    void showMessage(const QString &text) override
    {
        messages << text;
        if (onMessage)
            onMessage();
    }
};

// Lets a closed window's deferred deletion happen.
void settle()
{
    // DeferredDelete events are sent explicitly, since processEvents called outside any exec()
    // loop does not process them. After this a closed window really is deleted and its QPointer
    // reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Handles whatever else is still queued, including events posted by the deletion.
    QCoreApplication::processEvents();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed open is recorded as a test failure and, like any QVERIFY, returns from this helper
    // only.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// A program folder whose "local.txt" names the test server.
struct ProgramFolder
{
    // Writes local.txt at once, so the folder names a server before any window reads it.
    explicit ProgramFolder(const QString &server) { point(server); }
    void point(const QString &server)
    {
        // Writes one line: the address followed by a newline. Calling point again overwrites the
        // file, which failureKeepsTheEarlierAddress uses to send a second publish to another
        // server.
        writeFile(dir.filePath(QStringLiteral("local.txt")), server.toUtf8() + "\n");
    }
    QString path() const { return dir.path(); }
    // Removed together with its contents when the struct goes out of scope.
    QTemporaryDir dir;
};

// A created 2 x 2 puzzle in a folder of its own.
struct CreatedPuzzle
{
    CreatedPuzzle()
    {
        // The trailing slash lets tests build file paths as the folder followed by a file name.
        folder = dir.path() + QLatin1Char('/');
        // ok is false when creation fails. Tests that need the files on disk check it before going
        // on.
        ok = createPuzzle(puzzle, folder, 2, 2, 200, 150);
    }
    QTemporaryDir dir;
    QString folder;
    TPuzzleCreator puzzle;
    bool ok = false;
};

QString local(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

}

class PublishWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Checks the defaults of a window opened with no saved settings. local.txt names a port nobody
    // serves, because nothing is sent in this test.
    void firstRun()
    {
        ServicesFixture services;
        CreatedPuzzle created;
        ProgramFolder program(QStringLiteral("http://127.0.0.1:9/"));
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("Web Publish - upload and share your puzzle on community site!"));
        // 550 x 380 is the size with the proxy panel shown, and DTProxySettings is checked by
        // default. With the panel hidden the size is 550 x 295, see settingsComeBack.
        QCOMPARE(window->contentSize(), QSize(550, 380));
        QVERIFY(window->control<QToolButton>("DTProxySettings")->isChecked());
        QVERIFY(window->check("CBAddCatalog")->isChecked());
        QVERIFY(!window->check("CBAdultContent")->isChecked());
        QVERIFY(!window->check("CBProxy")->isChecked());
        // All text fields start empty, including the address field, which the user can only read.
        for (const char *name :
             { "EFUserId", "EFTags", "EFProxyServer", "EFProxyPort", "EFURLPuzzle" })
            QVERIFY2(window->edit(name)->text().isEmpty(), name);
        QVERIFY(window->edit("EFURLPuzzle")->isReadOnly());
        // The proxy fields and their labels stay disabled until CBProxy is checked.
        for (const char *name : { "EFProxyServer", "EFProxyPort", "STProxyServer", "STProxyPort" })
            QVERIFY2(!window->control<QWidget>(name)->isEnabled(), name);
        // With no address yet, Copy and the open link are disabled and the upload wheel and wait
        // label are hidden.
        QVERIFY(!window->button("PBCopy")->isEnabled());
        QVERIFY(!window->control<UrlStaticText>("USTOpenPuzzle")->isEnabled());
        QVERIFY(window->control<UrlStaticText>("USTOpenPuzzle")->URL.isEmpty());
        QVERIFY(window->control<QWidget>("PWUpload")->isHidden());
        QVERIFY(window->control<QWidget>("STWait")->isHidden());
        QCOMPARE(window->control<UrlStaticText>("USTRegister")->URL,
                 QStringLiteral("http://127.0.0.1:9/register.html"));
        QCOMPARE(window->check("CBAdultContent")->toolTip(),
                 QStringLiteral("Mark it if puzzle is XXX (porno)."));
        // Five digits at most.
        window->check("CBProxy")->click();
        // Worked example: the letter is refused and the digits 8, 0, 8, 0, 0 fill the five places,
        // so the trailing 0, 0 and 1 are dropped, leaving 80800.
        QTest::keyClicks(window->edit("EFProxyPort"), QStringLiteral("8a0800001"));
        QCOMPARE(window->edit("EFProxyPort")->text(), QStringLiteral("80800"));
        window->close();
        settle();
        // Closing alone deletes the window, as the null QPointer after settle() shows.
        QVERIFY(!window);
    }

    // Settings stored when one window closes come back in the next window opened in the same
    // fixture.
    void settingsComeBack()
    {
        ServicesFixture services;
        CreatedPuzzle created;
        {
            QPointer<TestablePublishWindow> window = new TestablePublishWindow(&created.puzzle);
            window->show();
            // Clicking the toggle hides the proxy panel, which shrinks the content by 85 pixels in
            // height.
            window->control<QToolButton>("DTProxySettings")->click();
            QCOMPARE(window->contentSize(), QSize(550, 295));
            window->check("CBProxy")->click();
            QVERIFY(window->edit("EFProxyServer")->isEnabled());
            window->edit("EFProxyServer")->setText(QStringLiteral("proxy.lan"));
            window->edit("EFProxyPort")->setText(QStringLiteral("3128"));
            // A non-ASCII name checks that the stored value keeps its characters.
            window->edit("EFUserId")->setText(QStringLiteral("Anna Ö"));
            window->check("CBAddCatalog")->click();
            window->check("CBAdultContent")->click();
            // Leading and trailing spaces are kept as typed, both in the setting and in the
            // reopened field.
            window->edit("EFTags")->setText(QStringLiteral(" sea, boats "));
            window->close();
            settle();
        }
        // Booleans are stored as the text true or false.
        QCOMPARE(services.setting(QStringLiteral("ProxySettingsVisible")), QStringLiteral("false"));
        QCOMPARE(services.setting(QStringLiteral("UseProxy")), QStringLiteral("true"));
        QCOMPARE(services.setting(QStringLiteral("LastTags")), QStringLiteral(" sea, boats "));

        QPointer<TestablePublishWindow> again = new TestablePublishWindow(&created.puzzle);
        again->show();
        // The hidden panel is remembered: the new window opens at the smaller size with the toggle
        // unchecked.
        QCOMPARE(again->contentSize(), QSize(550, 295));
        QVERIFY(!again->control<QToolButton>("DTProxySettings")->isChecked());
        QVERIFY(again->check("CBProxy")->isChecked());
        QVERIFY(again->edit("EFProxyPort")->isEnabled());
        QCOMPARE(again->edit("EFProxyServer")->text(), QStringLiteral("proxy.lan"));
        QCOMPARE(again->edit("EFProxyPort")->text(), QStringLiteral("3128"));
        QCOMPARE(again->edit("EFUserId")->text(), QStringLiteral("Anna Ö"));
        QVERIFY(!again->check("CBAddCatalog")->isChecked());
        QVERIFY(again->check("CBAdultContent")->isChecked());
        QCOMPARE(again->edit("EFTags")->text(), QStringLiteral(" sea, boats "));
        // Showing the panel again restores the larger size.
        again->control<QToolButton>("DTProxySettings")->click();
        QCOMPARE(again->contentSize(), QSize(550, 380));
        again->close();
        settle();
    }

    // TRUE in capitals still turns the proxy on, and the lowercase key addcatalog still unchecks
    // the catalogue box. A stored window position reaching far off screen does not change the
    // content size.
    void settingsOfAnEarlierRun()
    {
        // Written by hand or by an older version: odd case, a blank value, text for a boolean.
        ServicesFixture services({},
                                 "UseProxy=TRUE\nlasttags=\naddcatalog=false\n"
                                 "[PublishWindow]\nPos=5,5,9999,9999\n");
        CreatedPuzzle created;
        QPointer<TestablePublishWindow> window = new TestablePublishWindow(&created.puzzle);
        window->show();
        QVERIFY(window->check("CBProxy")->isChecked());
        QVERIFY(window->edit("EFProxyServer")->isEnabled());
        QVERIFY(!window->check("CBAddCatalog")->isChecked());
        // No ProxySettingsVisible key is stored, so the panel shows and the content gets the
        // larger height.
        QCOMPARE(window->contentSize(), QSize(550, 380));
        window->close();
        settle();
    }

    // Each row spoils the input in one way; the window must show exactly the given message and
    // open no connection. The tokens <piece> and <preview> are replaced by paths known only once
    // the puzzle exists.
    void nothingIsSent_data()
    {
        QTest::addColumn<std::function<void(CreatedPuzzle &, TestablePublishWindow &)>>("arrange");
        QTest::addColumn<QString>("message");
        using Arrange = std::function<void(CreatedPuzzle &, TestablePublishWindow &)>;
        QTest::newRow("catalogue without tags")
            << Arrange([](CreatedPuzzle &, TestablePublishWindow &w) {
                   // Spaces and a tab count as no tags, and the catalogue box is checked by
                   // default.
                   w.edit("EFTags")->setText(QStringLiteral("  \t "));
               })
            << QStringLiteral("You should fill Tags field to add puzzle to catalog!");
        QTest::newRow("no puzzle created in this run")
            << Arrange([](CreatedPuzzle &c, TestablePublishWindow &) { c.puzzle.HtmlCode.clear(); })
            << QStringLiteral("There is no puzzle to publish yet. Create the puzzle first, then "
                              "publish it.");
        QTest::newRow("piece file removed")
            << Arrange([](CreatedPuzzle &c, TestablePublishWindow &) {
                   // Removes one piece picture, named by the six characters at offset 18 of
                   // PuzzleFiles. That is the fourth name when each name is six characters long.
                   QFile::remove(c.folder + c.puzzle.PuzzleFiles.mid(18, 6)
                                 + QStringLiteral(".jpg"));
               })
            << QStringLiteral(
                   "A file of the puzzle cannot be read:\r\n<piece>\r\nCreate the puzzle "
                   "again, then publish it.");
        QTest::newRow("preview removed")
            << Arrange([](CreatedPuzzle &c, TestablePublishWindow &) {
                   QFile::remove(c.folder + QStringLiteral("preview.jpg"));
               })
            << QStringLiteral("A file of the puzzle cannot be read:\r\n<preview>\r\nCreate the "
                              "puzzle again, then publish it.");
    }
    void nothingIsSent()
    {
        QFETCH(std::function<void(CreatedPuzzle &, TestablePublishWindow &)>, arrange);
        QFETCH(QString, message);
        ServicesFixture services;
        // The server answers with success, so any upload that slipped past the checks would show
        // in connections and leave no message.
        CaptureServer server(CaptureServer::Mode::Answer, "HTTP/1.0 200 OK\r\n\r\nhttp://x/");
        ProgramFolder program(local(server.port()));
        CreatedPuzzle created;
        QVERIFY(created.ok);
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        // The tags are valid, so only the row's spoiling can make the publish fail.
        window->edit("EFTags")->setText(QStringLiteral("sea"));
        arrange(created, *window);
        // Fills in the full path of the removed file, e.g. the folder followed by the piece name
        // and .jpg.
        message.replace(QStringLiteral("<piece>"),
                        created.folder + created.puzzle.PuzzleFiles.mid(18, 6) + ".jpg");
        message.replace(QStringLiteral("<preview>"), created.folder + "preview.jpg");

        window->button("PBPublish")->click();
        QCOMPARE(window->messages, QStringList { message });
        // Whatever the click set going has had its turn: an upload begun would show as busy.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Zero connections proves the checks ran before any network work started.
        QCOMPARE(server.connections, 0);
        QVERIFY(!window->isBusy());
        QVERIFY(window->button("PBPublish")->isEnabled());
        QVERIFY(window->control<QWidget>("PWUpload")->isHidden());
        window->close();
        settle();
    }

    // Enter in a field presses Publish, the window's default button.
    void enterPressesPublish()
    {
        ServicesFixture services;
        CaptureServer server(CaptureServer::Mode::Answer, "HTTP/1.0 200 OK\r\n\r\nhttp://x/");
        ProgramFolder program(local(server.port()));
        CreatedPuzzle created;
        QVERIFY(created.ok);
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        // A Return key in the tags field must run the same checks as clicking Publish.
        QVERIFY(window->button("PBPublish")->isDefault());
        window->check("CBAddCatalog")->setChecked(true);
        // One space with the catalogue box checked fails the tags check, giving a known message
        // without any upload.
        window->edit("EFTags")->setText(QStringLiteral(" "));
        QTest::keyClick(window->edit("EFTags"), Qt::Key_Return);
        QCOMPARE(window->messages,
                 QStringList { "You should fill Tags field to add puzzle to catalog!" });
        QCOMPARE(server.connections, 0);
        window->close();
        settle();
    }

    void failureKeepsTheEarlierAddress()
    {
        // The [Msg] section sets the text shown for a failed connection, which the second publish
        // expects word for word.
        ServicesFixture services("[Msg]\nErrorConnection=Upload failed\n");
        const QByteArray address("http://127.0.0.1/p/1234/puzzle.htm\n");
        CaptureServer good(CaptureServer::Mode::Answer, "HTTP/1.0 200 OK\r\n\r\n" + address);
        ProgramFolder program(local(good.port()));
        CreatedPuzzle created;
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        window->edit("EFTags")->setText(QStringLiteral("sea"));
        window->button("PBPublish")->click();
        // A successful upload shows no message.
        QCOMPARE(window->messages, QStringList());
        // The answer is used whole, line break included.
        QCOMPARE(window->edit("EFURLPuzzle")->text(), QString::fromUtf8(address));
        QCOMPARE(window->control<UrlStaticText>("USTOpenPuzzle")->URL, QString::fromUtf8(address));

        CaptureServer bad(CaptureServer::Mode::Answer,
                          "HTTP/1.0 500 Internal Server Error\r\n\r\n<h1>Oops</h1>");
        // Points local.txt at the failing server between clicks. The one connection bad receives
        // shows the target is read again for this publish.
        program.point(local(bad.port()));
        window->button("PBPublish")->click();
        QCOMPARE(bad.connections, 1);
        // An error status with an HTML body counts as a failure and shows the configured text
        // alone.
        QCOMPARE(window->messages, QStringList { QStringLiteral("Upload failed") });
        // The address from the earlier success stays in the field, and its copy and open controls
        // stay enabled.
        QCOMPARE(window->edit("EFURLPuzzle")->text(), QString::fromUtf8(address));
        QVERIFY(window->button("PBCopy")->isEnabled());
        QVERIFY(window->control<UrlStaticText>("USTOpenPuzzle")->isEnabled());
        QVERIFY(window->button("PBClose")->isEnabled());
        QVERIFY(window->control<QWidget>("STWait")->isHidden());
        window->close();
        settle();
    }

    // A refusal by the site is the site's answer, not a failed connection: its one-line reason
    // is shown without blaming the network.
    void siteRefusalIsShown()
    {
        ServicesFixture services;
        // Status 400 with a body starting with "Error: ". The message shows the text after that
        // prefix, without its newline.
        CaptureServer site(CaptureServer::Mode::Answer,
                           "HTTP/1.0 400 Bad Request\r\n\r\nError: the tags must be at most 256 "
                           "characters of text\n");
        ProgramFolder program(local(site.port()));
        CreatedPuzzle created;
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        window->edit("EFTags")->setText(QStringLiteral("sea"));
        window->button("PBPublish")->click();
        QCOMPARE(window->messages,
                 QStringList { QStringLiteral("The site did not take the puzzle.\n"
                                              "The site says: the tags must be at most 256 "
                                              "characters of text") });
        // A refusal carries no address, so Copy stays disabled.
        QVERIFY(!window->button("PBCopy")->isEnabled());
        window->close();
        settle();
    }

    // A transfer that fails says what failed, in the same plain words over http and https; no
    // text of the TLS library reaches the user.
    void failedTransferSaysWhy_data()
    {
        using Site = std::function<QString(std::unique_ptr<CaptureServer> &)>;
        QTest::addColumn<Site>("site"); // starts the site, gives the address local.txt names
        QTest::addColumn<QString>("reason"); // <at> is the site's host and port
        // The unnamed CaptureServer is destroyed at the end of the statement, which frees its port
        // before the window tries to connect.
        QTest::newRow("http, nobody listening") << Site([](std::unique_ptr<CaptureServer> &) {
            return local(CaptureServer().port()); // a port just free, nobody on it now
        }) << "<at> does not take connections.";
        QTest::newRow("http to a TLS server") << Site([](std::unique_ptr<CaptureServer> &server) {
            // The third argument true makes the server speak TLS, so a plain request is never
            // answered before the connection ends.
            server = std::make_unique<CaptureServer>(CaptureServer::Mode::Answer, "", true);
            return local(server->port());
        }) << "The connection to <at> ended before the site answered.";
        QTest::newRow("https to a plain server")
            << Site([](std::unique_ptr<CaptureServer> &server) {
                   // AnswerAtOnce sends a plain HTTP reply straight away, which the TLS handshake
                   // cannot accept.
                   server = std::make_unique<CaptureServer>(CaptureServer::Mode::AnswerAtOnce,
                                                            "HTTP/1.0 400 Bad Request\r\n\r\n");
                   return QStringLiteral("https://127.0.0.1:%1").arg(server->port());
               })
            << "No secure connection to <at> could be made.";
        // A TLS server whose certificate the window has not been told to trust.
        QTest::newRow("https, unknown certificate") << Site(
            [](std::unique_ptr<CaptureServer> &server) {
                server = std::make_unique<CaptureServer>(CaptureServer::Mode::Answer,
                                                         "HTTP/1.0 200 OK\r\n\r\nhttps://x/", true);
                return QStringLiteral("https://127.0.0.1:%1").arg(server->port());
            }) << "The certificate of <at> is not trusted.";
    }
    void failedTransferSaysWhy()
    {
        QFETCH(std::function<QString(std::unique_ptr<CaptureServer> &)>, site);
        QFETCH(QString, reason);
        ServicesFixture services;
        std::unique_ptr<CaptureServer> server;
        // The QUrl supplies the port for <at> below. The server pointer keeps any started server
        // alive for the whole test.
        const QUrl address(site(server));
        ProgramFolder program(address.toString());
        CreatedPuzzle created;
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        // A 20 s timeout, so each row fails for its own reason and not because time ran out.
        window->setUploadTimeout(20000);
        window->show();
        window->edit("EFTags")->setText(QStringLiteral("sea"));
        window->button("PBPublish")->click();
        reason.replace(QStringLiteral("<at>"), QStringLiteral("127.0.0.1:%1").arg(address.port()));
        QCOMPARE(window->messages,
                 QStringList { "Error during upload puzzle. Check your connection.\n" + reason });
        QVERIFY(!window->button("PBCopy")->isEnabled());
        window->close();
        settle();
    }

    void throughTheProxy()
    {
        ServicesFixture services;
        CaptureServer proxy(CaptureServer::Mode::Answer, "HTTP/1.0 200 OK\r\n\r\nhttp://a/");
        // The .invalid host never resolves, so a success can only have come through the proxy.
        ProgramFolder program(QStringLiteral("http://puzzles.test.invalid:8080"));
        CreatedPuzzle created;
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        window->check("CBProxy")->click();
        window->edit("EFProxyServer")->setText(QStringLiteral("127.0.0.1"));
        window->edit("EFProxyPort")->setText(QString::number(proxy.port()));
        // Unchecks the catalogue box, which is checked by default, so the empty tags pass the
        // check and travel as an empty value.
        window->check("CBAddCatalog")->click();
        window->button("PBPublish")->click();
        // Through a proxy, the request line carries the full site address and the Host header
        // carries the site's host and port.
        QVERIFY(proxy.received.startsWith(
            "POST http://puzzles.test.invalid:8080/cgi-bin/kv-upload.pl HTTP/1.0\r\n"
            "Host: puzzles.test.invalid:8080\r\n"));
        QVERIFY(proxy.received.contains("&tags=&imgtype=jpg&preview=preview.jpg&"));
        // filesi=4 is the piece count of the 2 x 2 puzzle, and addcat=0 and adult=0 follow the
        // unchecked boxes.
        QVERIFY(proxy.received.contains("&addcat=0&adult=0&filesi=4&names1="));
        QCOMPARE(window->edit("EFURLPuzzle")->text(), QStringLiteral("http://a/"));
        window->close();
        settle();
    }

    // Closing during the wait ends it with no message and deletes the window, and the typed tags
    // are still saved.
    void closingWhileWaitingCancels()
    {
        ServicesFixture services;
        // A Silent server accepts the connection and never answers, so the upload waits until the
        // window is closed.
        CaptureServer silent(CaptureServer::Mode::Silent);
        ProgramFolder program(local(silent.port()));
        CreatedPuzzle created;
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        window->edit("EFTags")->setText(QStringLiteral("late"));
        bool busyShown = false;
        bool messaged = false;
        window->onMessage = [&messaged] { messaged = true; };
        int firstStep = -1;
        int laterStep = -1;
        // Runs inside the click, 50 ms into the wait, and records whether all busy signs show at
        // that moment.
        QTimer::singleShot(50, window, [&] {
            busyShown = window->isBusy() && window->control<QWidget>("PWUpload")->isVisible()
                && window->control<QWidget>("STWait")->isVisible()
                && !window->button("PBPublish")->isEnabled()
                && window->button("PBClose")->isEnabled();
            // Two wheel steps read 550 ms apart must differ, which proves the wheel turns while
            // the upload waits.
            firstStep = window->control<ProgressWheel>("PWUpload")->step();
        });
        QTimer::singleShot(600, window, [&] {
            laterStep = window->control<ProgressWheel>("PWUpload")->step();
            // Closing from inside the wait is what lets the click return.
            window->close();
        });
        window->button("PBPublish")->click();
        QVERIFY(busyShown);
        QVERIFY(laterStep != firstStep);
        QVERIFY(!messaged);
        settle();
        QVERIFY(!window);
        // The tags are saved even though the publish never finished.
        QCOMPARE(services.setting(QStringLiteral("LastTags")), QStringLiteral("late"));
    }

    // While the upload waits the Close button is Cancel: it stops the wait, quietly, and the
    // window stays open; the wait label told how much was sent.
    void cancelStopsTheWait()
    {
        ServicesFixture services;
        CaptureServer silent(CaptureServer::Mode::Silent);
        ProgramFolder program(local(silent.port()));
        CreatedPuzzle created;
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        window->edit("EFTags")->setText(QStringLiteral("sea"));
        QString caption;
        QString wait;
        // Fires 400 ms into the wait, reads the busy caption and label, then presses Cancel.
        QTimer::singleShot(400, window, [&] {
            caption = window->button("PBClose")->text();
            wait = window->control<QLabel>("STWait")->text();
            window->button("PBClose")->click();
        });
        QElapsedTimer clock;
        clock.start();
        window->button("PBPublish")->click();
        // Five seconds is well under the upload timeout, so the wait ended because of the cancel.
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(caption, QStringLiteral("&Cancel"));
        // All of a small request is out at once: the label waits for the answer again.
        QCOMPARE(wait, QStringLiteral("Wait..."));
        // Unlike closing, cancelling leaves the window existing and visible.
        QVERIFY(window && window->isVisible());
        QVERIFY(!window->isBusy());
        QCOMPARE(window->messages, QStringList());
        QCOMPARE(window->button("PBClose")->text(), QStringLiteral("&Close"));
        QVERIFY(window->button("PBPublish")->isEnabled());
        QVERIFY(window->control<QWidget>("STWait")->isHidden());
        window->close();
        settle();
        QVERIFY(!window);
    }

    void copyAndSelect()
    {
        ServicesFixture services;
        const QByteArray address("http://127.0.0.1/p/77/puzzle.htm");
        CaptureServer server(CaptureServer::Mode::Answer, "HTTP/1.0 200 OK\r\n\r\n" + address);
        ProgramFolder program(local(server.port()));
        CreatedPuzzle created;
        QPointer<TestablePublishWindow> window
            = new TestablePublishWindow(&created.puzzle, program.path());
        window->show();
        // Waits until the window is on screen and makes it active before focus and mouse clicks
        // are used.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        window->edit("EFTags")->setText(QStringLiteral("sea"));
        window->button("PBPublish")->click();
        // Set after the publish, so the check below can only pass if Copy wrote the address.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        window->button("PBCopy")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(address));

        QLineEdit *field = window->edit("EFURLPuzzle");
        // Moves focus elsewhere and clears any selection, so the click itself has to select the
        // whole address.
        window->edit("EFTags")->setFocus();
        field->deselect();
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(10, 10));
        // QTRY_COMPARE keeps processing events and retries, which allows the selection to happen
        // after the click has been handled.
        QTRY_COMPARE(field->selectedText(), QString::fromUtf8(address));
        window->close();
        settle();
    }

    // End to end against RunningSite: the files of a 5 x 4 puzzle must arrive on the site byte for
    // byte.
    void publishToTheSite()
    {
        ServicesFixture services;
        RunningSite site;
        // If the site fails to start, its output is printed to show why.
        QVERIFY2(site.ready, qPrintable(site.output()));
        ProgramFolder program(site.root());
        QTemporaryDir out;
        TPuzzleCreator puzzle;
        QVERIFY(createPuzzle(puzzle, out.path() + QLatin1Char('/'), 5, 4));

        QPointer<TestablePublishWindow> window = new TestablePublishWindow(&puzzle, program.path());
        window->show();
        window->edit("EFUserId")->setText(QStringLiteral("tester"));
        window->edit("EFTags")->setText(QStringLiteral("sea, boats"));
        window->button("PBPublish")->click();
        QCOMPARE(window->messages, QStringList());
        const QString address = window->edit("EFURLPuzzle")->text();
        // The returned address lies under the site root's /p/ path.
        QVERIFY2(address.startsWith(site.root() + QStringLiteral("/p/")), qPrintable(address));
        QCOMPARE(window->control<UrlStaticText>("USTOpenPuzzle")->URL, address);
        QVERIFY(window->button("PBCopy")->isEnabled());

        const QString stored
            = site.publishedFolder() + QLatin1Char('/') + address.section('/', 4, 4);
        const QStringList files = QDir(out.path()).entryList(QDir::Files, QDir::Name);
        // Both sides must list the same file names, sorted by name, and each pair of files must
        // hold the same bytes.
        QCOMPARE(QDir(stored).entryList(QDir::Files, QDir::Name), files);
        for (const QString &name : files) {
            QFile a(stored + QLatin1Char('/') + name), b(out.filePath(name));
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(name));
        }
        window->close();
        settle();
    }
};

PICTAVIA_TEST(PublishWindowTest)
#include "tst_publishwindow.moc"
