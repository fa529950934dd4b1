/*
 * Drives the application shell around the main window: the menu bar, its captions from the
 * language file, the Edit items, About and Publish as modal windows, keyboard shortcuts, and when
 * settings reach the disk. A modal window blocks the call that opens it. Tests therefore queue
 * their checks on a zero timer, which runs inside the modal event loop and then closes the window
 * so the call returns. The last tests start the built program as a separate process and end it
 * with a signal or by taking away its X display. They then read its settings file, and read /proc
 * to learn its signal handlers and threads.
 */
#include "AboutWindow.h"
#include "MenuBar1.h"
#include "PublishWindow.h"
#include "ServicesFixture.h"
#include "TestRegistry.h"
#include "TestableMainWindow.h"
#include "ui_AboutWindow.h"

#include <csignal>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Finds the action by object name among the bar's descendants, since findChild searches
// recursively by default. The result is null when no such name exists, so every name passed must
// exist.
QAction *menuItem(QMenuBar *bar, const QString &name)
{
    return bar->findChild<QAction *>(name);
}

// Runs `body` once the About window is showing modally, then closes it.
void whileAboutShows(const std::function<void(AboutWindow *)> &body)
{
    // The zero-delay timer fires only once an event loop runs, which is the About window's modal
    // loop started by the caller's next call. body therefore runs while About is up, and the click
    // on PBCloseWindow then ends that loop.
    QTimer::singleShot(0, [body] {
        auto *about = qobject_cast<AboutWindow *>(QApplication::activeModalWidget());
        if (!about) {
            // When no modal widget is reported active, the visible About among the top-level
            // windows is used instead.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *a = qobject_cast<AboutWindow *>(w); a && a->isVisible())
                    about = a;
        }
        QVERIFY(about);
        body(about);
        about->findChild<QPushButton *>("PBCloseWindow")->click();
    });
}

// Whether a thread that QThread::create started (Linux names it "QThread") still runs in the
// process: the preview's reader is one.
bool runsReaderThread(qint64 pid)
{
    // Each entry under /proc/<pid>/task is one thread. Its comm file holds the thread's name
    // followed by a newline, hence the trim.
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "QThread")
            return true;
    }
    return false;
}

// Whether the file has been read since its access time was put back to the epoch.
bool readSinceEpoch(const QString &path)
{
    // The caller sets the access time to 0 seconds, so any later value above 0 shows that
    // something has read the file.
    return QFileInfo(path).fileTime(QFileDevice::FileAccessTime).toSecsSinceEpoch() > 0;
}

// The command `xdotool` with `arguments` on `display`; whether it succeeded.
bool xdotool(const QString &display, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only DISPLAY changes, so xdotool talks to the given X server and keeps the rest of the
    // test's environment.
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    // The result is false when xdotool cannot start, runs past 30 seconds, crashes or exits with a
    // non-zero code.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0;
}

// Whether the process has a handler of its own for the signal (Linux shows it in /proc).
bool catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hexadecimal mask of the caught signals, with bit n-1 for signal n; for example
    // SIGTERM, 15, is bit 14, which is 0x4000. A missing file or a missing line counts as not
    // caught.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // These are set once, before any test builds a window, and give ZorenWindow the About
        // function and the menu bar maker that the windows below use.
        ZorenWindow::setAboutHandler(&AboutWindow::showAboutWindow);
        ZorenWindow::setMenuBarMaker(&makeMenuBar1Copy);
    }

    void menuBarTable()
    {
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        QMenuBar *bar = MenuBar1();
        QCOMPARE(window.menuWidget(), bar);
        QStringList rows;
        // Each menu becomes a row of its object name and caption. Each item becomes an indented
        // row of name, caption (a dash for separators) and shortcut text.
        for (QAction *menu : bar->actions()) {
            rows << menu->menu()->objectName() + '|' + menu->text();
            for (QAction *item : menu->menu()->actions())
                rows << "  " + item->objectName() + '|' + (item->isSeparator() ? "-" : item->text())
                        + '|' + item->shortcut().toString();
        }
        // Shortcuts are compared with the platform's standard key sequences, so the table holds on
        // every platform.
        QCOMPARE(
            rows,
            (QStringList {
                "FileMenu|&File",
                "  RecentMenu|&Recent Pictures|",
                "  UntitledMenu2|-|",
                "  LanguageItem|Change Language|",
                "  FileQuit|&Quit|" + QKeySequence(QKeySequence::Quit).toString(),
                "EditMenu|&Edit",
                "  EditUndo|&Undo|" + QKeySequence(QKeySequence::Undo).toString(),
                "  UntitledMenu1|-|",
                "  EditCut|Cu&t|" + QKeySequence(QKeySequence::Cut).toString(),
                "  EditCopy|&Copy|" + QKeySequence(QKeySequence::Copy).toString(),
                "  EditPaste|&Paste|" + QKeySequence(QKeySequence::Paste).toString(),
                "  EditClear|&Clear|",
                "  UntitledMenu0|-|",
                "  EditSelectAll|Select &All|" + QKeySequence(QKeySequence::SelectAll).toString(),
                "HelpMenu|Help",
                "  HelpAbout|About|" + QKeySequence(QKeySequence::HelpContents).toString(),
            }));
        QCOMPARE(menuItem(bar, "FileQuit")->menuRole(), QAction::QuitRole);
    }

    void menuCaptionsFromTheLanguageFile()
    {
        // Keys take the form Menu.<menu> or Menu.<menu>.<item>. A key given for a separator must
        // leave it a separator with no caption. Items with no key, such as LanguageItem, keep
        // their built-in caption.
        ServicesFixture services(
            "[MainWindow]\nMenu.FileMenu=&Datei\nMenu.FileMenu.FileQuit=&Beenden\n"
            "Menu.EditMenu.UntitledMenu0=never\nMenu.HelpMenu.HelpAbout=Über\n");
        TestableMainWindow window;
        window.show();
        QMenuBar *bar = MenuBar1();
        QCOMPARE(bar->actions()[0]->text(), QStringLiteral("&Datei"));
        QCOMPARE(menuItem(bar, "FileQuit")->text(), QStringLiteral("&Beenden"));
        QCOMPARE(menuItem(bar, "HelpAbout")->text(), QStringLiteral("Über"));
        QCOMPARE(menuItem(bar, "LanguageItem")->text(), QStringLiteral("Change Language"));
        QVERIFY(menuItem(bar, "UntitledMenu0")->isSeparator());
        QCOMPARE(menuItem(bar, "UntitledMenu0")->text(), QString());
    }

    void editItemsActOnTheFocusedField()
    {
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        window.activateWindow();
        QLineEdit *field = window.controls()->EFFolderToStore;
        field->setText("folder");
        field->setFocus();
        // Focus arrives only once the window's activation has gone through the event queue, so the
        // check waits for it.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The Edit items act on the widget that has focus: Select All selects the field's whole
        // text, Clear empties it, and Undo brings the text back.
        menuItem(MenuBar1(), "EditSelectAll")->trigger();
        QCOMPARE(field->selectedText(), QStringLiteral("folder"));
        menuItem(MenuBar1(), "EditClear")->trigger();
        QCOMPARE(field->text(), QString());
        menuItem(MenuBar1(), "EditUndo")->trigger();
        QCOMPARE(field->text(), QStringLiteral("folder"));
    }

    void aboutWithoutIdentityKeys()
    {
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        QString title, name, link, address;
        // The body fills these strings while About is up. They are compared only after trigger
        // returns, once About has closed.
        whileAboutShows([&](AboutWindow *about) {
            title = about->windowTitle();
            name = about->findChild<QLabel *>("STProgramName")->text();
            auto *site = about->findChild<UrlStaticText *>("USTVendorSite");
            link = site->text();
            address = site->URL;
        });
        menuItem(MenuBar1(), "HelpAbout")->trigger();
        // With no [Application] keys, the About window shows these built-in captions.
        QCOMPARE(title, QStringLiteral("Program Name"));
        QCOMPARE(name, QStringLiteral("Program Name"));
        QCOMPARE(link, QStringLiteral("Vendor Site"));
        QCOMPARE(address, QStringLiteral("Vendor Site Url"));
        QVERIFY(window.isVisible()); // closing About quits nothing
    }

    void aboutWithIdentityKeysReopensWhereItWas()
    {
        ServicesFixture services(
            "[Application]\nProgramName=Pictavia 1.0\nVendorSite=pictavia.example.org\n"
            "VendorSiteUrl=https://pictavia.example.org/\n"
            "[AboutWindow]\nStaticText.STCopyRight=Hinweis\nPushButton.PBCloseWindow=Schließen\n");
        BrowserCatcher browser;
        TestableMainWindow window;
        window.show();
        QStringList seen;
        whileAboutShows([&](AboutWindow *about) {
            seen << about->windowTitle() << about->findChild<QLabel *>("STProgramName")->text()
                 << about->findChild<QLabel *>("USTVendorSite")->text()
                 << about->findChild<QLabel *>("STCopyRight")->text()
                 << about->findChild<QPushButton *>("PBCloseWindow")->text();
            // 459x227 is both the content size and the outer size, because this window has no menu
            // bar adding height.
            QCOMPARE(about->contentSize(), QSize(459, 227));
            // A dialog this small carries no menu bar; the windows behind it do.
            QCOMPARE(about->menuWidget(), nullptr);
            QCOMPARE(about->size(), QSize(459, 227));
            // Moving About and then closing it stores its position. The first two comma-separated
            // fields of AboutWindow.Pos are its x and y.
            about->setGeometry(QRect(QPoint(120, 130), about->size()));
            // Clicking the link label sends its URL to the browser, and BrowserCatcher records it
            // in opened.
            QTest::mouseClick(about->findChild<QLabel *>("USTVendorSite"), Qt::LeftButton, {},
                              QPoint(5, 5));
        });
        window.HelpAbout();
        QCOMPARE(seen,
                 (QStringList { "Pictavia 1.0", "Pictavia 1.0", "pictavia.example.org", "Hinweis",
                                "Schließen" }));
        QCOMPARE(browser.opened, QList<QUrl> { QUrl("https://pictavia.example.org/") });
        QCOMPARE(services.setting("AboutWindow.Pos").section(',', 0, 1), QStringLiteral("120,130"));

        QPoint again;
        // The second opening must read the stored position back.
        whileAboutShows([&](AboutWindow *about) { again = about->geometry().topLeft(); });
        window.HelpAbout();
        QCOMPARE(again, QPoint(120, 130));
    }

    void sharePuzzleShowsThePublishWindow()
    {
        ServicesFixture services;
        MainWindow window;
        window.show();
        const PublishWindow *shown = nullptr;
        const TPuzzleCreator *puzzle = nullptr;
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<PublishWindow *>(w); p && p->isVisible())
                    shown = p;
            QVERIFY(shown);
            puzzle = window.Puzzle.get();
            const_cast<PublishWindow *>(shown)->close();
        });
        // The button is enabled by hand because click() does nothing on a disabled button.
        window.controls()->PBPublishOnWeb->setEnabled(true);
        window.controls()->PBPublishOnWeb->click();
        QVERIFY(shown);
        // The window's Puzzle object is the same while Publish shows and afterwards, so showing
        // Publish replaces nothing.
        QCOMPARE(puzzle, window.Puzzle.get());
        QVERIFY(window.isVisible());
    }

    // While the publish window is in front (modal, so the main window's bar takes no clicks),
    // About and Change Language are chosen from the menu as from the main window, by clicks.
    void menuCommandsWhileThePublishWindowIsInFront()
    {
        ServicesFixture services(
            "[MainWindow]\nMenu.HelpMenu=Hilfe\nMenu.HelpMenu.HelpAbout=Über\n");
        TestableMainWindow window;
        window.show();
        QStringList seen;
        // This runs inside the publish window's modal loop, which ShowPublish below starts.
        QTimer::singleShot(0, [&] {
            auto *publish = qobject_cast<PublishWindow *>(QApplication::activeModalWidget());
            QVERIFY(publish);
            auto *bar = qobject_cast<QMenuBar *>(publish->menuWidget());
            QVERIFY(bar);
            QVERIFY(bar->isVisible());
            // The publish window's content is 380 pixels tall, and its own menu bar adds its
            // height on top.
            QCOMPARE(publish->height(), 380 + bar->sizeHint().height());
            QAction *help = bar->actions().last();
            QCOMPARE(help->text(), QStringLiteral("Hilfe"));
            // Real mouse clicks on the bar and then on the menu item, rather than trigger(), show
            // that input reaches this bar while Publish is modal.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(help).center());
            QTRY_VERIFY(help->menu()->isVisible());
            QAction *about = menuItem(bar, "HelpAbout");
            QCOMPARE(about->text(), QStringLiteral("Über"));
            // Queued here, the body runs inside About's loop, which the click below starts; seen
            // then gains exactly one entry.
            whileAboutShows([&](AboutWindow *shown) {
                seen << shown->findChild<QLabel *>("STProgramName")->text();
            });
            QTest::mouseClick(help->menu(), Qt::LeftButton, {},
                              help->menu()->actionGeometry(about).center());
            QTRY_COMPARE(seen.size(), 1);
            publish->close();
        });
        PublishWindow::instance(window.Puzzle.get())->ShowPublish();
        // The placeholder name shows because this fixture sets no [Application] keys.
        QCOMPARE(seen, QStringList { "Program Name" });
    }

    // The keys people expect: Ctrl+O for the image, F1 for About, Escape closes About.
    void keyboardShortcuts()
    {
        ServicesFixture services;
        TestableMainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
        // The first entry of window.dialogs must be the image chooser's title.
        QCOMPARE(window.dialogs.value(0), QStringLiteral("Select a image to Puzzle"));
        bool shown = false;
        // Queued before F1 is pressed, this runs inside About's modal loop. Escape closes About,
        // which lets keyClick return.
        QTimer::singleShot(0, [&] {
            auto *about = qobject_cast<AboutWindow *>(QApplication::activeModalWidget());
            QVERIFY(about);
            shown = true;
            QTest::keyClick(about, Qt::Key_Escape);
        });
        QTest::keyClick(&window, Qt::Key_F1);
        QVERIFY(shown);
        QVERIFY(window.isVisible()); // Escape closes About, not the main window
    }

    // From the first start to Quit: the settings reach the disk only at the application's closing
    // step, after the main window has stored its inputs and geometry.
    void settingsWrittenOnceAtQuit()
    {
        ServicesFixture services;
        const QByteArray before = ConfigHome::readFile(services.settingsPath());
        auto *window = new TestableMainWindow;
        // WA_DeleteOnClose lets Quit destroy the window, so the wait accepts either the window
        // leaving the top-level list or being hidden.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->controls()->PMPiecesHor->setCurrentIndex(3);
        menuItem(MenuBar1(), "FileQuit")->trigger();
        QTRY_VERIFY(!QApplication::topLevelWidgets().contains(window) || !window->isVisible());
        // After Quit the file still holds exactly what the fixture put there.
        QCOMPARE(ConfigHome::readFile(services.settingsPath()), before);

        // Closing the services is what writes the file; the common inputs and the main window's
        // position and state all appear only now.
        services.services->close(); // the application's closing step
        const QByteArray written = ConfigHome::readFile(services.settingsPath());
        QVERIFY2(written.contains("[common]"), written);
        QVERIFY2(written.contains("pieceshor=3"), written);
        QVERIFY2(written.contains("[mainwindow]"), written);
        QVERIFY2(written.contains("pos="), written);
        QVERIFY2(written.contains("state=0"), written);
    }

    // Logout, shutdown, Ctrl+C, a closed terminal or a lost display end the program; what an
    // earlier run stored stays, and what this run holds is written.
    void settingsWrittenWhenTheProgramEnds_data()
    {
        QTest::addColumn<int>("signalNumber"); // 0: the display goes away
        QTest::addColumn<int>("exitCode");
        // Each signal the program catches must end it with exit code 0, like a normal quit,
        // whereas losing the display gives exit code 1.
        QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
        QTest::newRow("SIGINT") << int(SIGINT) << 0;
        QTest::newRow("SIGHUP") << int(SIGHUP) << 0;
        QTest::newRow("display lost") << 0 << 1;
    }
    void settingsWrittenWhenTheProgramEnds()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads the process's signal handlers from /proc");
#else
        QFETCH(int, signalNumber);
        QFETCH(int, exitCode);
        ConfigHome home;
        QDir().mkpath(home.folder());
        const QString settings = home.folder() + QStringLiteral("/pictavia.ini");
        // These keys stand for an earlier run's store and must survive next to the keys this run
        // writes.
        ConfigHome::writeFile(settings, "[common]\npieceshor=2\nuserid=someone\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_CONFIG_HOME points the program at this folder, where it finds pictavia.ini.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.folder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess display;
        if (signalNumber == 0) {
            const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
            if (xvfb.isEmpty()
                || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
                QSKIP("needs Xvfb and xdotool");
            // -displayfd 1 makes Xvfb choose a free display and write its number to standard
            // output. That number is read below to form DISPLAY, and -nolisten tcp keeps the
            // server local.
            display.start(xvfb,
                          { QStringLiteral("-displayfd"), QStringLiteral("1"),
                            QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp") });
            QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 20000);
            env.insert(QStringLiteral("DISPLAY"),
                       QStringLiteral(":") + QString::fromLatin1(display.readLine().trimmed()));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        QProcess program;
        program.setProcessEnvironment(env);
        // The program is found relative to the test binary's own folder.
        program.start(QCoreApplication::applicationDirPath()
                      + QStringLiteral("/../../bin/pictavia"));
        QVERIFY(program.waitForStarted());
        if (signalNumber != 0) {
            // Waiting until the handler shows in SigCgt makes sure kill reaches the program's
            // handler, not the default action, which would end it abnormally.
            QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), signalNumber), 20000);
            ::kill(pid_t(program.processId()), signalNumber);
        } else {
            // Shown, so it has a connection to lose: its window is mapped on the display.
            QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), SIGTERM), 20000);
            // search --sync waits until a visible window whose name matches the pattern "."
            // exists, that is, any window with a non-empty name. Only then is the display taken
            // away.
            QVERIFY(xdotool(env.value(QStringLiteral("DISPLAY")),
                            { QStringLiteral("search"), QStringLiteral("--sync"),
                              QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                              QStringLiteral(".") }));
            // Ending Xvfb cuts the program's connection, after which it must store its settings
            // and exit with code 1.
            display.terminate();
            display.waitForFinished(10000);
        }
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QByteArray written = ConfigHome::readFile(settings);
        // "language=" and "\npos=" are written by this run. The leading newline makes pos a key at
        // the start of its own line, not the tail of a longer key.
        for (const char *line :
             { "pieceshor=2", "userid=someone", "[mainwindow]", "state=0", "language=", "\npos=" })
            QVERIFY2(written.contains(line), written.constData());
#endif
    }

    // A file manager starts the program with the picture to open: a path, relative to where it
    // starts, or a file URL. The picture is read as one chosen with "Image", so it is the one
    // kept for the next start and the first of the recent ones.
    void pictureNamedOnTheCommandLineIsOpened_data()
    {
        QTest::addColumn<bool>("asUrl");
        QTest::newRow("relative path") << false;
        QTest::newRow("file URL") << true;
    }
    void pictureNamedOnTheCommandLineIsOpened()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads the process's signal handlers from /proc");
#else
        QFETCH(bool, asUrl);
        ConfigHome home;
        QDir().mkpath(home.folder());
        const QString settings = home.folder() + QStringLiteral("/pictavia.ini");
        const QString earlier = home.folder() + QStringLiteral("/earlier.png");
        const QString picture = home.folder() + QStringLiteral("/a photo.png");
        // earlier is the picture the settings name as last, so the test can see the picture named
        // on the command line replace it.
        for (const QString &path : { earlier, picture }) {
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(path));
        }
        ConfigHome::writeFile(settings, "[MainWindow]\nLastImage=" + earlier.toUtf8() + "\n");
        // Its access time tells when the program has begun to read it.
        {
            QFile file(picture);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The file is opened because setFileTime works only on an open file. Putting its
            // access time at the epoch gives readSinceEpoch a clean start.
            QVERIFY(
                file.setFileTime(QDateTime::fromSecsSinceEpoch(0), QFileDevice::FileAccessTime));
        }
        QVERIFY(!readSinceEpoch(picture));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.folder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess program;
        program.setProcessEnvironment(env);
        // The working directory is the home folder, so the relative name "a photo.png" resolves to
        // the picture.
        program.setWorkingDirectory(home.folder());
        program.start(
            QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/pictavia"),
            { asUrl ? QUrl::fromLocalFile(picture).toString() : QStringLiteral("a photo.png") });
        QVERIFY(program.waitForStarted());
        // The SIGTERM handler appearing serves as the sign that the program is up and can be
        // stopped cleanly.
        QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), SIGTERM), 20000);
        // The read has begun, and its thread has ended: the thread posts its result to the window
        // before it ends, so the window takes the picture before it hears the signal.
        QTRY_VERIFY_WITH_TIMEOUT(readSinceEpoch(picture), 20000);
        // Only once the read has started and no reader thread remains is the signal sent, so the
        // program cannot be stopped before it has taken the picture.
        QTRY_VERIFY_WITH_TIMEOUT(!runsReaderThread(program.processId()), 20000);
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 0);
        const QByteArray written = ConfigHome::readFile(settings);
        // lastimage must now name the opened picture instead of earlier. recentpictures must hold
        // it as an encoded URL, where the space becomes %20.
        QVERIFY2(written.contains("lastimage=" + picture.toUtf8() + "\n"), written.constData());
        QVERIFY2(written.contains("recentpictures=" + QUrl::fromLocalFile(picture).toEncoded()),
                 written.constData());
#endif
    }
};

PICTAVIA_TEST(TestShell)
#include "tst_shell.moc"
