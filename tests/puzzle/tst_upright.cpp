/*
 * Checks readUprightPicture and JpegRows against pictures written to a temporary folder. formats
 * feeds it pictures encoded in several formats, orientations and sizes, and also damaged or
 * oversized files: it either compares the upright result and its size or checks that the error
 * message names the format, the path and the cause. progressiveInTemporaryFiles points TMPDIR at a
 * chosen folder and compares a progressive JPEG decoded in memory, row by row, with one decoded
 * through temporary files. The remaining tests cover stopping between rows, progress reports, a
 * whole picture above Qt's default allocation limit, and a missing file.
 */
#include "JpegRows.h"
#include "PictureFixtures.h"
#include "TestRegistry.h"
#include "TestableCreator.h"
#include "UprightPicture.h"

#include <cstring>
#include <functional>

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Maker = std::function<QByteArray()>;

} // namespace

// QTest columns can hold only registered metatypes, so addColumn<Maker> and QFETCH(Maker, ...)
// need this declaration.
Q_DECLARE_METATYPE(Maker)

class TestUprightPicture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Each row makes a file of an upright fixture stored some way; the
    // picture must come back upright, at the size asked for.
    void formats_data()
    {
        // Each row stores a function rather than bytes, so a row's file is built only when that
        // row runs.
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QSize>("minSize");
        QTest::addColumn<QSize>("fullSize"); // invalid: the file must be refused
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<QString>("named"); // the format the error names

        // Every picture starts upright, so showsQuadrants can check the result no matter how the
        // file stored it.
        const QSize small(64, 48);
        const QImage upright = quadrants(small);
        // The fixture is encoded once per orientation value outside the lambda, and the lambda
        // captures it by copy, so each maker only calls withOrientation on bytes that are already
        // built.
        for (int o = 1; o <= 8; ++o) {
            const QByteArray base = encodedAs(storedAs(upright, o), "jpeg");
            QTest::addRow("jpeg, orientation %d", o)
                << Maker([=] { return withOrientation(base, o, o % 2); }) << QSize() << small
                << small << QString();
        }
        const QImage large = quadrants(QSize(1600, 1200));
        for (int o : { 1, 6, 8 }) {
            const QByteArray base = encodedAs(storedAs(large, o), "jpeg", true);
            // The expected 200 x 150 is an eighth of each side of 1600 x 1200 and still covers the
            // requested 200 x 100.
            QTest::addRow("progressive jpeg, orientation %d, reduced by 8", o)
                << Maker([=] { return withOrientation(base, o, false); }) << QSize(200, 100)
                << QSize(1600, 1200) << QSize(200, 150) << QString();
        }
        // The expected 150 x 200 is half of the upright 300 x 400. A quarter would be only 75
        // wide, below the requested 100.
        QTest::newRow("baseline jpeg, portrait thumbnail") << Maker([=] {
            return withOrientation(encodedAs(storedAs(quadrants(QSize(300, 400)), 6), "jpeg"), 6,
                                   false);
        }) << QSize(100, 133) << QSize(300, 400) << QSize(150, 200)
                                                           << QString();
        QTest::newRow("png") << Maker([=] { return encodedAs(upright, "png"); }) << QSize() << small
                             << small << QString();
        // The expected 320 x 240 is a fifth of 1600 x 1200 and covers 300 x 200. A sixth would be
        // about 266 wide, too narrow.
        QTest::newRow("png, reduced by area")
            << Maker([=] { return encodedAs(large, "png"); }) << QSize(300, 200)
            << QSize(1600, 1200) << QSize(320, 240) << QString();
        QTest::newRow("png, palette") << Maker(
            [=] { return encodedAs(upright.convertToFormat(QImage::Format_Indexed8), "png"); })
                                      << QSize() << small << small << QString();
        QTest::newRow("webp") << Maker([=] { return encodedAs(upright, "webp"); }) << QSize()
                              << small << small << QString();
        QTest::newRow("tiff") << Maker([=] { return encodedAs(upright, "tiff"); }) << QSize()
                              << small << small << QString();
        // The writer records the turn through its transformation setting, and the pixels are
        // passed in as storedAs(upright, 6). The result must still come back upright.
        QTest::newRow("tiff, turned") << Maker([=] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "tiff");
            writer.setTransformation(QImageIOHandler::TransformationRotate90);
            writer.write(storedAs(upright, 6));
            return bytes;
        }) << QSize() << small << small
                                      << QString();
        for (int o : { 1, 6, 3 }) {
            QTest::addRow("heic, orientation %d", o)
                << Maker([=] { return heic(storedAs(upright, o), o); }) << QSize() << small << small
                << QString();
        }
        // The claimed 50000 x 50000 is 2.5 gigapixels. When a reduced size is requested the error
        // names JPEG, and when the whole picture is requested it names the 40-megapixel limit.
        QTest::newRow("jpeg claiming 50000 x 50000")
            << Maker([=] { return claimsHuge(encodedAs(upright, "jpeg")); }) << QSize(1000, 1000)
            << QSize() << QSize() << QStringLiteral("JPEG");
        QTest::newRow("jpeg claiming 50000 x 50000, whole")
            << Maker([=] { return claimsHuge(encodedAs(upright, "jpeg")); }) << QSize() << QSize()
            << QSize() << QStringLiteral("up to 40 megapixels");
        // 800 bytes whose header says 24 x 16 and whose grid of tiles says 30313 x 26112.
        QTest::newRow("heic whose tiles make a larger picture") << Maker([] {
            // If the corpus file can't be opened, the maker returns empty bytes, and formats then
            // skips this row because its tag starts with "heic".
            QFile file(QStringLiteral(FUZZ_CORPUS "/heif_fuzzer/grid-larger-than-header"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }) << QSize() << QSize() << QSize() << QStringLiteral("tiles");
        // 16000 x 16000 is 256 megapixels, far above the 40-megapixel limit the error must name.
        QTest::newRow("webp claiming 16000 x 16000")
            << Maker([=] { return webpClaimingHuge(encodedAs(upright, "webp")); }) << QSize()
            << QSize() << QSize() << QStringLiteral("WebP pictures up to 40 megapixels");
        // Dropping the last 40 bytes leaves a WebP file whose data ends early.
        QTest::newRow("webp cut short")
            << Maker([=] { return encodedAs(upright, "webp").chopped(40); }) << QSize() << QSize()
            << QSize() << QStringLiteral("WebP");
        QTest::newRow("heic cut short") << Maker([=] { return heic(upright, 1).left(400); })
                                        << QSize() << QSize() << QSize() << QStringLiteral("HEIC");
        QTest::newRow("text") << Maker([] { return QByteArray("no picture here\n"); }) << QSize()
                              << QSize() << QSize() << QStringLiteral("not a usable picture");
    }
    void formats()
    {
        QFETCH(Maker, make);
        QFETCH(QSize, minSize);
        QFETCH(QSize, fullSize);
        QFETCH(QSize, imageSize);
        QFETCH(QString, named);
        const QByteArray bytes = make();
        // Any row whose tag starts with "heic" is skipped when its bytes are empty, so a missing
        // encoder or a missing corpus file skips the row instead of failing it.
        if (bytes.isEmpty() && QByteArray(QTest::currentDataTag()).startsWith("heic"))
            QSKIP("libheif has no HEVC encoder here");
        QVERIFY(!bytes.isEmpty());
        // The file takes its name from the data tag, which gives each row its own path to look for
        // in the error message.
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        const UprightPicture picture = readUprightPicture(path, minSize);
        // An invalid fullSize marks a row that must be refused. The error has to name the expected
        // cause and the path and fit on one line.
        if (!fullSize.isValid()) {
            QVERIFY(picture.image.isNull());
            QVERIFY2(picture.error.contains(named), qPrintable(picture.error));
            QVERIFY(picture.error.contains(path));
            QVERIFY(!picture.error.contains(QLatin1Char('\n')));
            return;
        }
        QVERIFY2(picture.error.isEmpty(), qPrintable(picture.error));
        QCOMPARE(picture.fullSize, fullSize);
        QCOMPARE(picture.image.size(), imageSize);
        // Checking the quadrants over the whole image confirms both the orientation and that the
        // scaling kept the layout.
        QVERIFY(showsQuadrants(picture.image, picture.image.rect()));
    }

    // A progressive JPEG whose coefficients go to temporary files decodes
    // to exactly the rows it gives when they stay in memory.
    void progressiveInTemporaryFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("temporaryFolder");
        const QImage pattern = patternImage(701, 517);
        const QByteArray colour = encodedAs(pattern, "jpeg", true);
        QTest::newRow("colour, whole") << colour << 1 << QDir::tempPath();
        QTest::newRow("colour, an eighth") << colour << 8 << QDir::tempPath();
        QTest::newRow("grey, half")
            << encodedAs(pattern.convertToFormat(QImage::Format_Grayscale8), "jpeg", true) << 2
            << QDir::tempPath();
        QTest::newRow("no temporary folder: in memory after all")
            << colour << 2 << m_dir.filePath(QStringLiteral("not-there"));
    }
    void progressiveInTemporaryFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, scale);
        QFETCH(QString, temporaryFolder);
        // TMPDIR is saved first so that the scope guard can restore it, or unset it if it was
        // absent, even when a QVERIFY returns early. Otherwise later tests would inherit the
        // chosen folder.
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporaryFolder));
        const auto restore = qScopeGuard([&] {
            if (savedTmp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", savedTmp);
        });
        // Both readers get the same bytes. Only the second argument passed to start, 0 for
        // inFiles, sets them apart.
        JpegRows inMemory(bytes), inFiles(bytes);
        QVERIFY(inMemory.isProgressive());
        QVERIFY(inFiles.workingBytes() > 0);
        QVERIFY(inMemory.start(scale));
        // With no such folder, the row name says decoding falls back to memory, and the rows must
        // still match.
        QVERIFY(inFiles.start(scale, 0));
        QCOMPARE(inFiles.size(), inMemory.size());
        // The comparison assumes 4 bytes per pixel in each returned row.
        const size_t rowBytes = size_t(inMemory.size().width()) * 4;
        for (int y = 0; y < inMemory.size().height(); ++y) {
            const uchar *expected = inMemory.next();
            const uchar *row = inFiles.next();
            QVERIFY(expected && row);
            QVERIFY2(std::memcmp(expected, row, rowBytes) == 0, qPrintable(QString::number(y)));
        }
        // After the last row, next must return null, and the read must not count as failed.
        QVERIFY(!inFiles.next());
        QVERIFY(!inFiles.failed());
    }

    // A read nobody waits for any more ends at the next row it is told to stop, whether the rows
    // come whole or are shrunk by area; told nothing, it reads every row.
    void stopsBetweenRows_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("minSize");
        const QImage pattern = patternImage(640, 480);
        QTest::newRow("jpeg, whole") << encodedAs(pattern, "jpeg") << QSize();
        QTest::newRow("jpeg, shrunk by area") << encodedAs(pattern, "jpeg") << QSize(200, 200);
        QTest::newRow("png, whole") << encodedAs(pattern, "png") << QSize();
        QTest::newRow("png, shrunk by area") << encodedAs(pattern, "png") << QSize(200, 150);
    }
    void stopsBetweenRows()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, minSize);
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        // The first callback counts how often the read checks whether to stop and always answers
        // false, so the first read completes. The second callback records each progress report as
        // a pair of done and total.
        int asked = 0;
        QList<std::pair<int, int>> told;
        const UprightPicture whole = readUprightPicture(
            path, minSize,
            [&asked] {
                ++asked;
                return false;
            },
            [&told](int done, int total) {
                told.append({ done, total });
            });
        QVERIFY2(!whole.image.isNull(), qPrintable(whole.error));
        // At least one check and one report per output row shows that both happen between rows.
        QVERIFY(asked >= whole.image.height());
        // Every row is told, in order, up to the last.
        QVERIFY(told.size() >= whole.image.height());
        for (qsizetype i = 1; i < told.size(); ++i)
            QVERIFY(told[i].first > told[i - 1].first && told[i].second == told[0].second);
        QCOMPARE(told.last().first, told.last().second);

        asked = 0;
        // This callback answers true from its fifth call onward, so the read should end there with
        // a null image.
        const UprightPicture stopped
            = readUprightPicture(path, minSize, [&asked] { return ++asked >= 5; });
        QVERIFY(stopped.image.isNull());
        // Fewer than 10 checks shows the read stopped soon after being told, not after finishing
        // every row.
        QVERIFY2(asked < 10, qPrintable(QString::number(asked))); // not on to the last row
        QVERIFY2(stopped.error.contains(QLatin1String("stopped")), qPrintable(stopped.error));
        QVERIFY(stopped.error.contains(path));
    }

    // Pictures decoded whole go up to the decoder's own limit, above the 128 MB that Qt's readers
    // allow by default: a 36-megapixel TIFF is read, without a warning.
    void wholePictureAboveQtsDefaultLimit()
    {
        // 6000 x 6000 at 4 bytes per pixel is 144,000,000 bytes, above Qt's default limit of 128
        // MiB (134,217,728 bytes).
        QImage big(6000, 6000, QImage::Format_RGB32);
        big.fill(QColor(30, 90, 150));
        const QString path = m_dir.filePath(QStringLiteral("big.tiff"));
        QImageWriter writer(path, "tiff");
        writer.setCompression(1); // LZW: a small file of a plain picture
        QVERIFY2(writer.write(big), qPrintable(writer.errorString()));
        // The source image is released before the read, so two copies of 144 MB are not held at
        // once.
        big = QImage();
        // The pattern "." matches any warning text, so any warning during the read fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        // The requested 640 x 480 is small, yet fullSize must report the whole 6000 x 6000.
        const UprightPicture picture = readUprightPicture(path, QSize(640, 480));
        QVERIFY2(picture.error.isEmpty(), qPrintable(picture.error));
        QCOMPARE(picture.fullSize, QSize(6000, 6000));
        QCOMPARE(picture.image.pixelColor(3000, 3000), QColor(30, 90, 150));
    }

    void missingFile()
    {
        // This call uses only the path and leaves the other arguments at their defaults. The
        // missing file must give a null image, an invalid fullSize and the "no such image file"
        // message.
        const UprightPicture picture = readUprightPicture(m_dir.filePath(QStringLiteral("none")));
        QVERIFY(picture.image.isNull());
        QVERIFY(!picture.fullSize.isValid());
        QVERIFY(picture.error.startsWith(QLatin1String("no such image file")));
    }
};
PICTAVIA_TEST(TestUprightPicture)

#include "tst_upright.moc"
