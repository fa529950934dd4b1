/*
 * Tests ZorenWindow's saving and restoring of window geometry and state through the settings held
 * by the Zoren services object, along with its menu command dispatch. Most tests create a
 * ServicesFixture and then reach the settings as Zoren->UserSettings. They seed "<Name>.Pos" as
 * "x,y,w,h" or read back what closing the window wrote. PlainWindow records which virtual hooks
 * fire, so tests can check when Open, Close and Maximize run. Stored State 0 means normal and 2
 * means maximised; other values are kept as found.
 */
#include "ServicesFixture.h"
#include "TestRegistry.h"
#include "ZorenWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// A window of the main window's design size that records its hooks.
class PlainWindow : public ZorenWindow
{
public:
    explicit PlainWindow(const QString &name = QStringLiteral("PlainWindow"))
    {
        // Name is the settings prefix, so this window's values live under "PlainWindow.Pos" and
        // "PlainWindow.State".
        Name = name;
        setCentralWidget(new QWidget);
        // 712x602 is the content size the tests expect when nothing larger is stored.
        setDesignSize(QSize(712, 602), QSize(640, 480), true);
    }
    QStringList hooks;

protected:
    void Open() override { hooks << QStringLiteral("Open"); }
    void Close() override { hooks << QStringLiteral("Close"); }
    void Maximize() override { hooks << QStringLiteral("Maximize"); }
    void Restore() override { hooks << QStringLiteral("Restore"); }
};

} // namespace

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    // Empty or non-numeric fields leave the current value, so the window keeps 30,40 from the move
    // in loadWinPos. A stored size can only enlarge a side beyond 712x602: "800,100" gives
    // 800x602.
    void loadWinPos_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QSize>("size");
        QTest::newRow("position only") << "10,20" << QPoint(10, 20) << QSize(712, 602);
        QTest::newRow("size grows") << ",,900,700" << QPoint(30, 40) << QSize(900, 700);
        QTest::newRow("size never shrinks") << "10,20,300,200" << QPoint(10, 20) << QSize(712, 602);
        QTest::newRow("one side grows") << "10,20,800,100" << QPoint(10, 20) << QSize(800, 602);
        QTest::newRow("not numbers") << "a,b,c,d" << QPoint(30, 40) << QSize(712, 602);
        QTest::newRow("negative position on screen") << "-5,0" << QPoint(-5, 0) << QSize(712, 602);
    }
    void loadWinPos()
    {
        QFETCH(QString, stored);
        QFETCH(QPoint, pos);
        QFETCH(QSize, size);
        ServicesFixture services;
        Zoren->UserSettings->Set(QStringLiteral("PlainWindow.Pos"), stored);
        PlainWindow window;
        window.move(30, 40);
        // LoadWinPos is called directly, without showing the window, so only the stored Pos is
        // applied.
        Zoren->LoadWinPos(&window, window.Name);
        QCOMPARE(window.pos(), pos);
        QCOMPARE(window.contentSize(), size);
    }

    // Unlike LoadWinPos, LoadControlPos applies a stored size even when it is smaller, and
    // SaveControlPos writes the same four numbers under the new name.
    void loadControlPosShrinks()
    {
        ServicesFixture services;
        Zoren->UserSettings->Set(QStringLiteral("Ctl.Pos"), QStringLiteral("10,20,300,200"));
        QWidget control;
        control.setGeometry(0, 0, 712, 602);
        Zoren->LoadControlPos(&control, QStringLiteral("Ctl"));
        QCOMPARE(control.geometry(), QRect(10, 20, 300, 200));
        Zoren->SaveControlPos(&control, QStringLiteral("Other"));
        QCOMPARE(services.setting(QStringLiteral("Other.Pos")), QStringLiteral("10,20,300,200"));
    }

    // A monitor unplugged since the last run: the window must come back where it can be seen.
    void positionOnNoScreenComesBack()
    {
        ServicesFixture services;
        Zoren->UserSettings->Set(QStringLiteral("PlainWindow.Pos"), QStringLiteral("9000,-7000"));
        PlainWindow window;
        Zoren->LoadWinPos(&window, window.Name);
        // A position that lies on no screen must be moved into the primary screen's available
        // area.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(screen.contains(window.pos()),
                 qPrintable(QStringLiteral("at %1,%2").arg(window.x()).arg(window.y())));
    }

    // With nothing stored, show fires Open once and leaves State at 0; close fires Close and saves
    // State 0 and the content area's position and size.
    void firstRunOpensNormalAndSavesOnClose()
    {
        ServicesFixture services;
        PlainWindow window;
        window.show();
        QCOMPARE(window.hooks, QStringList { QStringLiteral("Open") });
        QCOMPARE(window.WindowSizeState, 0);
        window.setGeometry(QRect(QPoint(50, 60), window.size()));
        window.close();
        QCOMPARE(window.hooks.last(), QStringLiteral("Close"));
        QCOMPARE(services.setting(QStringLiteral("PlainWindow.State")), QStringLiteral("0"));
        QCOMPARE(services.setting(QStringLiteral("PlainWindow.Pos")),
                 QStringLiteral("50,60,712,602"));
    }

    // What is stored is where the content area was, and the window comes back with its content
    // area there: start after start, it stays put.
    void reopensWhereItWasWithoutCreeping()
    {
        ServicesFixture services;
        const QPoint where(100, 209);
        for (int start = 0; start < 3; ++start) {
            PlainWindow window;
            window.show();
            if (start == 0)
                window.setGeometry(QRect(where, window.size()));
            QCOMPARE(window.geometry().topLeft(), where);
            window.close();
            QCOMPARE(services.setting(QStringLiteral("PlainWindow.Pos")),
                     QStringLiteral("100,209,712,602"));
        }
    }

    // Whatever the layout or the stored size, the window opens within its screen, frame and all.
    void opensWithinTheScreen_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("screenName");
        QTest::newRow("layout on a 1024x600 screen") << "1950,10"
                                                     << "Small";
        QTest::newRow("stored size larger than the screen") << "0,0,2500,1500"
                                                            << "Wide";
        QTest::newRow("bottom right off the screen") << "1800,900,800,700"
                                                     << "Wide";
    }
    void opensWithinTheScreen()
    {
        QFETCH(QString, stored);
        QFETCH(QString, screenName);
        // Screens are found by name, and the test is skipped when the test screen layout is not in
        // use.
        QScreen *screen = nullptr;
        for (QScreen *s : QGuiApplication::screens())
            if (s->name() == screenName)
                screen = s;
        if (!screen)
            QSKIP("needs the test screens (tests/lib/screens.json)");
        ServicesFixture services;
        Zoren->UserSettings->Set(QStringLiteral("PlainWindow.Pos"), stored);
        PlainWindow window;
        window.show();
        const QRect area = screen->availableGeometry();
        // frameGeometry includes the window frame, so the whole window, not just its content, must
        // fit in the available area.
        QVERIFY2(area.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
    }

    void closedMaximisedKeepsNormalGeometry()
    {
        ServicesFixture services;
        Zoren->UserSettings->Set(QStringLiteral("PlainWindow.Pos"),
                                 QStringLiteral("15,25,800,650"));
        {
            PlainWindow window;
            window.show();
            window.showMaximized();
            // QTRY_COMPARE polls, because the window's state can change after showMaximized
            // returns.
            QTRY_COMPARE(window.WindowSizeState, 2);
            QVERIFY(window.hooks.contains(QStringLiteral("Maximize")));
            // The inner scope destroys the window before the stored values are checked. Pos must
            // still hold the normal geometry from before maximising, not the maximised size.
            window.close();
        }
        QCOMPARE(services.setting(QStringLiteral("PlainWindow.State")), QStringLiteral("2"));
        QCOMPARE(services.setting(QStringLiteral("PlainWindow.Pos")),
                 QStringLiteral("15,25,800,650"));

        PlainWindow again;
        again.show();
        // A stored State of 2 reopens maximised, and showNormal returns to the stored 800x650
        // content area.
        QVERIFY(again.windowState() & Qt::WindowMaximized);
        QCOMPARE(again.WindowSizeState, 2);
        again.showNormal();
        QTRY_COMPARE(again.WindowSizeState, 0);
        QCOMPARE(again.contentSize(), QSize(800, 650));
    }

    void unknownStateIsKeptAndBlocksSaving()
    {
        // The fixture is seeded with State 7, which the window neither maximises nor minimises on.
        // The value is kept, and Pos is not overwritten even after a move.
        ServicesFixture services("", "[plainwindow]\nstate=7\npos=5,5,712,602\n");
        PlainWindow window;
        window.show();
        QCOMPARE(window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized),
                 Qt::WindowStates());
        QCOMPARE(window.WindowSizeState, 7);
        window.move(300, 300);
        window.close();
        QCOMPARE(services.setting(QStringLiteral("PlainWindow.State")), QStringLiteral("7"));
        QCOMPARE(services.setting(QStringLiteral("PlainWindow.Pos")),
                 QStringLiteral("5,5,712,602"));
    }

    void closeAppOnExitQuits()
    {
        ServicesFixture services;
        PlainWindow window;
        window.CloseAppOnExit = true;
        window.show();
        QSignalSpy closed(&window, &ZorenWindow::closed);
        bool quit = false;
        // Nothing else quits the loop: a window that did not ask for it would leave it running.
        QTimer::singleShot(0, &window, &QWidget::close);
        // A fallback exit after five seconds makes exec return 7, so a window that does not quit
        // fails the test instead of hanging it.
        QTimer::singleShot(5000, &window, [] { QCoreApplication::exit(7); });
        quit = QCoreApplication::exec() == 0;
        QVERIFY(quit);
        // The closed signal must fire exactly once for the one close.
        QCOMPARE(closed.count(), 1);
    }

    void changedLanguageShowsAtOnce()
    {
        ConfigHome home;
        const QString french = home.path("francais.lng");
        // Translations are looked up by window name, so this [PlainWindow] Title replaces the
        // window's title.
        ConfigHome::writeFile(french, "[PlainWindow]\nTitle=Fenêtre\n");
        QDir().mkpath(home.folder());
        // A local services object whose language picker returns `answer`, so the test decides what
        // the dialog yields; an empty answer stands for cancel.
        struct Picking : ZorenClass
        {
            using ZorenClass::ZorenClass;
            QString answer;
            QString chooseLanguageFile(const QString &, const QString &, const QString &) override
            {
                return answer;
            }
        } services(QStringLiteral("picking.ini"));
        Zoren = &services;
        PlainWindow window;
        window.setWindowTitle("Plain");
        window.show();
        services.answer.clear(); // cancelled: nothing changes
        QVERIFY(ZorenWindow::dispatchMenuCommand(QStringLiteral("LanguageItem")));
        QCOMPARE(window.windowTitle(), QStringLiteral("Plain"));
        services.answer = french;
        QVERIFY(ZorenWindow::dispatchMenuCommand(QStringLiteral("LanguageItem")));
        QCOMPARE(window.windowTitle(), QStringLiteral("Fenêtre"));
        window.close();
        // Zoren is reset before `services` goes out of scope, so it is not left pointing at the
        // destroyed object.
        Zoren = nullptr;
    }

    void aboutGoesToTheRegisteredHandler()
    {
        ServicesFixture services;
        int shown = 0;
        ZorenWindow::setAboutHandler([&] { ++shown; });
        PlainWindow window;
        window.show();
        QVERIFY(ZorenWindow::dispatchMenuCommand(QStringLiteral("HelpAbout")));
        QCOMPARE(shown, 1);
        // dispatchMenuCommand returns true for a known command and false for an unknown name.
        QVERIFY(!ZorenWindow::dispatchMenuCommand(QStringLiteral("NoSuchItem")));
        // The handler is cleared because its lambda captures the local `shown`, which no longer
        // exists once the test returns.
        ZorenWindow::setAboutHandler(nullptr);
    }
};

PICTAVIA_TEST(TestWindows)
#include "tst_windows.moc"
