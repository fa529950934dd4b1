/*
 * Checks the preview from geometry to window. layoutFor fits a picture into the canvas area and
 * gives the puzzle size and its offset. gridLines places the cut lines, and compose draws the
 * scaled picture with its border and grid at the screen's pixel ratio. The window tests load real
 * files through TestableMainWindow and check that the size label, the puzzle's width and height,
 * and the canvas picture agree with those numbers. They also cover the time while a picture is
 * still being read and the case of a file that fails to read.
 */
#include "PreviewRenderer.h"
#include "ServicesFixture.h"
#include "TestRegistry.h"
#include "TestableMainWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class TestPreview : public QObject
{
    Q_OBJECT

private slots:
    // Each row fits the picture into the area and keeps its shape. The expected values match
    // scaling by the smaller of the two ratios and dropping the fraction. For example, 800x600
    // into 614x350 scales by min(0.77, 0.58) to 466.7 by 350, so 466x350. The 148 spare pixels
    // split evenly, which puts the puzzle at x 74.
    void layout_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("puzzle");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("4:3 is too tall: full height")
            << QSize(800, 600) << QSize(614, 350) << QSize(466, 350) << QPoint(74, 0);
        QTest::newRow("flat: full width")
            << QSize(1000, 200) << QSize(614, 350) << QSize(614, 122) << QPoint(0, 114);
        // This row has the same shape as the 800x600 row at five times the pixels, so the result
        // must depend only on proportions, not on the picture's own size.
        QTest::newRow("photo 4000x3000")
            << QSize(4000, 3000) << QSize(614, 350) << QSize(466, 350) << QPoint(74, 0);
        // 3000x4000 scales by 350/4000 = 0.0875 to 262.5x350. That is kept as 262 and centred at
        // (614-262)/2 = 176.
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(614, 350) << QSize(262, 350)
                                  << QPoint(176, 0);
        // The 201 spare pixels cannot split evenly, and the expected origin of 100 leaves the odd
        // pixel on the right.
        QTest::newRow("odd area centres towards the top left")
            << QSize(100, 100) << QSize(301, 100) << QSize(100, 100) << QPoint(100, 0);
    }
    void layout()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, area);
        const PreviewLayout l = PreviewRenderer::layoutFor(picture, area);
        QTEST(l.puzzle, "puzzle");
        QTEST(l.origin, "origin");
    }

    // The expected lines sit at whole multiples of length divided by pieces, rounded down, and
    // there is one line fewer than the pieces. For 466 on 6 the step is 77, giving 77 to 385.
    // Taking each multiple from the exact fraction would instead put the second line at 155, not
    // 154.
    void gridLines_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("6 on 466") << 466 << 6 << QList<int> { 77, 154, 231, 308, 385 };
        QTest::newRow("one piece: none") << 466 << 1 << QList<int> {};
        QTest::newRow("3 on 350") << 350 << 3 << QList<int> { 116, 232 };
        // 122/20 = 6.1, so the step is 6 and the last line lands at 114, which leaves the final
        // piece 8 pixels tall instead of 6.
        QTest::newRow("20 on 122")
            << 122 << 20 << QList<int> { 6,  12, 18, 24, 30, 36, 42,  48,  54, 60,
                                         66, 72, 78, 84, 90, 96, 102, 108, 114 };
    }
    void gridLines()
    {
        QFETCH(int, length);
        QFETCH(int, pieces);
        QTEST(PreviewRenderer::gridLines(length, pieces), "lines");
    }

    // With a 5-pixel black border, columns 0 to 4 are border. The first vertical line at 77 and
    // the first horizontal line at 350/6 = 58 take the frame colour and cross the border, while
    // column 78 is already picture. Column 465 stays border because the five lines end at 385.
    void composeFramesAndDrawsTheGrid()
    {
        QImage source(800, 600, QImage::Format_RGB32);
        source.fill(QColor(10, 200, 10));
        PreviewStyle style;
        style.borderColor = QColor(0, 0, 0);
        style.borderSize = 5;
        style.frameColor = QColor(204, 204, 204);
        style.across = 6;
        style.down = 6;
        PreviewRenderer renderer;
        QImage withGrid = renderer.compose(source, QSize(466, 350), style);
        QCOMPARE(withGrid.size(), QSize(466, 350));
        QCOMPARE(withGrid.pixelColor(0, 0), QColor(0, 0, 0));
        QCOMPARE(withGrid.pixelColor(4, 100), QColor(0, 0, 0));
        QCOMPARE(withGrid.pixelColor(77, 100), QColor(204, 204, 204));
        QCOMPARE(withGrid.pixelColor(77, 0), QColor(204, 204, 204)); // over the frame too
        QCOMPARE(withGrid.pixelColor(78, 100), QColor(10, 200, 10));
        QCOMPARE(withGrid.pixelColor(100, 58), QColor(204, 204, 204));
        QCOMPARE(withGrid.pixelColor(465, 100), QColor(0, 0, 0)); // no line on the outer edge

        // The same renderer is used for three calls, so each call must follow the grid flag it is
        // given. Turning the flag off shows the picture at column 77, and turning it back on
        // brings the line back.
        style.grid = false;
        QImage without = renderer.compose(source, QSize(466, 350), style);
        QCOMPARE(without.pixelColor(77, 100), QColor(10, 200, 10));
        style.grid = true;
        QCOMPARE(renderer.compose(source, QSize(466, 350), style).pixelColor(77, 100),
                 QColor(204, 204, 204));
    }

    // On a scaled screen the preview has that many more pixels and the same logical size, so the
    // picture and the grid stay sharp and the puzzle size does not depend on the screen.
    void composeAtThePixelRatio_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("1x") << 1.0 << QSize(466, 350);
        QTest::newRow("2x") << 2.0 << QSize(932, 700);
        QTest::newRow("1.5x") << 1.5 << QSize(699, 525);
    }
    // Each row expects the logical size times the ratio; at 1.5, 466x350 becomes 699x525.
    void composeAtThePixelRatio()
    {
        QFETCH(qreal, ratio);
        QFETCH(QSize, pixels);
        QImage source(1600, 1200, QImage::Format_RGB32);
        source.fill(QColor(10, 200, 10));
        PreviewStyle style;
        style.borderColor = QColor(0, 0, 0);
        style.borderSize = 5;
        style.frameColor = QColor(204, 204, 204);
        style.across = 6;
        style.down = 6;
        PreviewRenderer renderer;
        const QImage sharp = renderer.compose(source, QSize(466, 350), style, ratio);
        QCOMPARE(sharp.size(), pixels);
        QCOMPARE(sharp.devicePixelRatio(), ratio);
        QCOMPARE(sharp.deviceIndependentSize(), QSizeF(466, 350));
        // At 1.5 the logical pixel 77 spans device pixels 115.5 to 117. Its middle, 116.25,
        // truncates to 116, which lies inside the span however its edges round.
        const auto at = [&](int x, int y) {
            // The middle of the logical pixel, wherever its edges fall.
            const QPointF middle = QPointF(x + 0.5, y + 0.5) * ratio;
            return sharp.pixelColor(int(middle.x()), int(middle.y()));
        };
        QCOMPARE(at(2, 100), QColor(0, 0, 0));
        QCOMPARE(at(77, 100), QColor(204, 204, 204));
        QCOMPARE(at(100, 58), QColor(204, 204, 204));
        QCOMPARE(at(100, 100), QColor(10, 200, 10));
        // A finer screen, once rendered, is not answered from the coarser result.
        QCOMPARE(renderer.compose(source, QSize(466, 350), style, 1.0).size(), QSize(466, 350));
    }

    // A window on a screen at twice the pixel ratio draws its preview with twice the pixels and
    // writes the same puzzle size as on an ordinary screen.
    void windowPreviewOnEachScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("Wide") << "Wide" << QSize(466, 350);
        QTest::newRow("Sharp") << "Sharp" << QSize(932, 700);
    }
    // The screens are looked up by name, and without a screen of that name the row is skipped
    // rather than failed.
    void windowPreviewOnEachScreen()
    {
        QFETCH(QString, screen);
        QFETCH(QSize, pixels);
        QScreen *target = nullptr;
        for (QScreen *s : QGuiApplication::screens())
            if (s->name() == screen)
                target = s;
        if (!target)
            QSKIP("needs the test screens (tests/lib/screens.json)");
        ServicesFixture services;
        QTemporaryDir dir;
        const QString picture = dir.filePath("wide.png");
        writePicture(picture, QSize(800, 600));
        TestableMainWindow window;
        // Placing the window 50 pixels inside the target screen's top left puts it on that screen.
        // The window may report the new screen only after events are processed, which is why the
        // comparison waits.
        window.move(target->geometry().topLeft() + QPoint(50, 50));
        window.show();
        QTRY_COMPARE(window.screen(), target);
        Ui::MainWindow *ui = window.controls();
        window.LoadPreviewImage(picture);
        QVERIFY(window.settle());
        // The puzzle size is 466x350 on both screens; only the canvas picture's pixel count
        // follows the ratio.
        QCOMPARE(ui->STPuzzleSize->text(), QStringLiteral("466x350"));
        QCOMPARE(window.Puzzle->PuzzleWidth, 466);
        QCOMPARE(window.Puzzle->PuzzleHeight, 350);
        QCOMPARE(ui->CanvasImage->picture().size(), pixels);
        QCOMPARE(ui->CanvasImage->picture().deviceIndependentSize(), QSizeF(466, 350));
    }

    // A window over about 2200 pixels wide gives sizes of nine characters: they are shown whole,
    // clear of the text before them.
    void largeSizesAreShownWhole()
    {
        ServicesFixture services;
        QTemporaryDir dir;
        const QString picture = dir.filePath("photo.png");
        writePicture(picture, QSize(800, 600));
        TestableMainWindow window;
        window.show();
        window.LoadPreviewImage(picture);
        QVERIFY(window.settle());
        window.setContentSize(QSize(2500, 1550));
        Ui::MainWindow *ui = window.controls();
        // Nine characters are four digits, the x and four more digits. The wait covers the resize
        // reaching the label.
        QTRY_COMPARE(ui->STPuzzleSize->text().size(), 9);
        const QLabel *size = ui->STPuzzleSize;
        // The text's advance in the label's own font must fit the contents rect, or the text would
        // be clipped; on failure the text is printed.
        QVERIFY2(size->fontMetrics().horizontalAdvance(size->text())
                     <= size->contentsRect().width(),
                 qPrintable(size->text()));
        QVERIFY(!size->geometry().intersects(ui->STChangeWindowSize->geometry()));
        QVERIFY(window.centralWidget()->rect().contains(size->geometry()));
    }

    // While a picture is read the size label shows no size: the one it showed was the earlier
    // picture's.
    void noSizeWhileReading()
    {
        ServicesFixture services;
        QTemporaryDir dir;
        const QString first = dir.filePath("first.png");
        const QString second = dir.filePath("second.png");
        writePicture(first, QSize(800, 600));
        writePicture(second, QSize(1000, 200));
        TestableMainWindow window;
        window.show();
        // openPicture returns while the read still runs, so isReadingPicture holds right after it,
        // and settle waits for the result.
        window.openPicture(first);
        QVERIFY(window.settle());
        Ui::MainWindow *ui = window.controls();
        QCOMPARE(ui->STPuzzleSize->text(), QStringLiteral("466x350"));
        window.openPicture(second);
        QVERIFY(window.isReadingPicture());
        QCOMPARE(ui->STPuzzleSize->text(), QString());
        QVERIFY(window.settle());
        // 1000x200 fits the 614x350 canvas as 614x122, matching the flat layout row.
        QCOMPARE(ui->STPuzzleSize->text(), QStringLiteral("614x122"));
    }

    void windowShowsThePreviewAndSetsThePuzzleSize()
    {
        ServicesFixture services;
        QTemporaryDir dir;
        const QString picture = dir.filePath("wide.png");
        writePicture(picture, QSize(800, 600));
        TestableMainWindow window;
        window.show();
        Ui::MainWindow *ui = window.controls();
        QCOMPARE(ui->CanvasImage->size(), QSize(614, 350));
        window.LoadPreviewImage(picture);
        QVERIFY(window.settle());
        QCOMPARE(ui->STPuzzleSize->text(), QStringLiteral("466x350"));
        QCOMPARE(window.Puzzle->PuzzleWidth, 466);
        QCOMPARE(window.Puzzle->PuzzleHeight, 350);
        QCOMPARE(ui->CanvasImage->pictureOrigin(), QPoint(74, 0));
        // The picture's device pixel ratio equals the canvas's, so it is drawn one-to-one on
        // whichever screen the window is on.
        QCOMPARE(ui->CanvasImage->picture().devicePixelRatio(),
                 ui->CanvasImage->devicePixelRatioF());
        QCOMPARE(ui->CanvasImage->picture().deviceIndependentSize(), QSizeF(466, 350));

        // Enlarging the window enlarges the puzzle.
        window.setContentSize(QSize(812, 702));
        // A content size of 812x702 gives a 714x450 canvas. The 800x600 picture then scales by
        // min(714/800, 450/600) = 0.75 to exactly 600x450.
        QTRY_COMPARE(ui->CanvasImage->size(), QSize(714, 450));
        QCOMPARE(ui->STPuzzleSize->text(), QStringLiteral("600x450"));
        QCOMPARE(window.Puzzle->PuzzleWidth, 600);

        // A file that is not a picture clears the preview and keeps the size and its label.
        const QString text = dir.filePath("notes.png");
        // A .png name with text content makes the read itself fail.
        ConfigHome::writeFile(text, "not a picture");
        window.LoadPreviewImage(text);
        QVERIFY(window.settle());
        QVERIFY(ui->CanvasImage->picture().isNull());
        QCOMPARE(ui->STPuzzleSize->text(), QStringLiteral("600x450"));
        QCOMPARE(window.Puzzle->PuzzleWidth, 600);
    }
};

PICTAVIA_TEST(TestPreview)
#include "tst_preview.moc"
