#include "TestRegistry.h"
#include "ZorenDigest.h"

#include <QTest>

class TestDigests : public QObject
{
    Q_OBJECT
private slots:
    // The test suite of RFC 1321, and digests of other bytes computed by an independent
    // implementation (coreutils' md5sum).
    void md5string_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("a") << QByteArray("a") << "0cc175b9c0f1b6a831c399e269772661";
        // Its second digest byte is 0x01: bytes below 16 keep their leading zero.
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest")
            << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << "c3fcd3d76192e4007dfb496cca67e13b";
        QTest::newRow("alphanumerics")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << "d174ab98d277d9f5a5611c2c9f419d9f";
        // Longer than one 64-byte block.
        QTest::newRow("80 digits")
            << QByteArray("1234567890").repeated(8) << "57edf4a22be3c955ac49da2e2107b67a";
        // A zero byte does not end the input, and bytes above 127 are not sign-extended.
        QTest::newRow("binary") << QByteArray("\x00\xff\x80", 3)
                                << "4fd64cb80c3f86e1e9d0f559af8b370f";
    }
    void md5string()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, digest);
        QCOMPARE(::md5string(input), digest);
    }

    // A text is digested as its UTF-8 bytes: neither Latin-1 (whose digest of the first row is
    // 940836e9df252509768e1484ed6d3e03) nor UTF-16. Digests from md5sum over the UTF-8 bytes.
    void md5stringOfTextUsesUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("accents") << QStringLiteral("/bilder/\u00e9t\u00e9.jpg3-0")
                                 << "1d173e1eda886f4997dd15e2e0c07878";
        // Outside the Basic Multilingual Plane: a surrogate pair in UTF-16, four bytes in UTF-8.
        QTest::newRow("jigsaw emoji")
            << QStringLiteral("puzzle \U0001F9E9") << "9f52a43e0d76db93c16ebe035ff2c48f";
    }
    void md5stringOfTextUsesUtf8()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QCOMPARE(::md5string(text), digest);
    }

    void hex2_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        for (auto [v, t] : { std::pair { 0, "00" },
                             { 9, "09" },
                             { 10, "0A" },
                             { 15, "0F" },
                             { 16, "10" },
                             { 204, "CC" },
                             { 255, "FF" } })
            QTest::newRow(t) << v << QString::fromLatin1(t);
    }
    void hex2()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(Hex2(value), text);
    }
};
PICTAVIA_TEST(TestDigests)

#include "tst_digests.moc"
