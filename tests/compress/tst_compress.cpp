/*
 * Tests the compressor: its 91-character alphabet and one- and two-character number codes,
 * escaping, the loader text, the script and page wrappers, the literal and run streams, the
 * distance limit, and the pictavia-cli compress command. split cuts script output at its fixed
 * markers into comment, literal stream, run stream, alphabet and the rest, so stream rows can
 * compare each piece alone. The corpus test checks the fast match finder token for token against a
 * plain search. It then replays the coder's own tokens through LoaderModel to confirm the loader
 * rebuilds the text without faults. Two tests run the command-line program and compare its output
 * with the in-process result.
 */
#include "CompactraMatchFinder.h"
#include "CompressCorpus.h"
#include "LoaderModel.h"
#include "PlainSearch.h"
#include "TCompactra.h"
#include "TestRegistry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// comment is the line before the first CRLF, the next three are the quoted values, and rest is
// everything from the loader onward.
struct Pieces
{
    QByteArray comment, literals, runs, alphabet, rest;
};

// Splits script-mode output into the pieces the loader reads.
Pieces split(const QByteArray &out, const QByteArray &prefix = "kv")
{
    Pieces p;
    // The comment runs up to the first CRLF, and the assignments start just after it.
    const qsizetype eol = out.indexOf("\r\n");
    p.comment = out.left(eol);
    qsizetype at = eol + 2;
    // Expects prefix, name and "='" exactly at the current position; otherwise it returns
    // "<missing>" without moving, so a wrong layout shows up as a failed compare.
    auto take = [&](const QByteArray &name, const QByteArray &after) {
        const QByteArray open = prefix + name + "='";
        if (out.mid(at, open.size()) != open)
            return QByteArray("<missing>");
        at += open.size();
        // The end is "';" followed by the next piece's opening, so an escaped apostrophe inside a
        // value cannot end it early; for "kvs='ab';kvb='%'", the value is "ab" and at moves on to
        // "kvb='".
        const qsizetype close = out.indexOf("';" + after, at);
        const QByteArray value = out.mid(at, close - at);
        at = close + 2;
        return value;
    };
    p.literals = take("s", prefix + "b='");
    p.runs = take("b", prefix + "c='");
    // The alphabet is followed directly by the loader, which begins with "var " and the prefix.
    p.alphabet = take("c", "var " + prefix);
    p.rest = out.mid(at);
    return p;
}

QByteArray lettersOnly(qsizetype size)
{
    // The fixed seed gives the same bytes for the same size every call, so a row can use the
    // result both as input and as the literals it expects back unchanged.
    std::mt19937 random(7);
    return CompressCorpus::uniqueBytes(
        size, random, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

QList<CompactraToken> fastRuleTokens(const QByteArray &text)
{
    QList<CompactraToken> tokens;
    CompactraMatchFinder finder(text);
    // Each step advances by the token's length, so a token of length 0 would stop the walk from
    // moving forward.
    for (qsizetype pos = 0; pos < text.size(); pos += tokens.last().length)
        tokens.append(finder.find(pos));
    return tokens;
}

// Records the script flag of every Compress call, so overridableEntry can see that both public
// entries pass through this virtual method.
class RecordingCompactra : public TCompactra
{
public:
    QList<bool> modes;
    QByteArray Compress(const QByteArray &text, const QByteArray &prefix, bool script) override
    {
        modes.append(script);
        return TCompactra::Compress(text, prefix, script);
    }
};

} // namespace

class TestCompactra : public QObject
{
    Q_OBJECT
private slots:
    void alphabetOrder()
    {
        // Printable ASCII without & ' > and backslash, with the double quote
        // moved to index 5 and "<" to the end.
        QByteArray expected;
        // 0x20 to 0x7e is 95 characters; removing six leaves 89, and putting the double quote and
        // "<" back gives the 91 the loop below checks.
        for (char c = 0x20; c < 0x7f; ++c) {
            if (!QByteArray("&'>\\\"<").contains(c))
                expected += c;
        }
        expected.insert(5, '"');
        expected += '<';
        QCOMPARE(TCompactra::Alphabet(), expected);
        for (int n = 0; n < 91; ++n)
            QCOMPARE(TCompactra::proc1c(n), expected.mid(n, 1));
    }

    // Two-character codes are base 91 with the high digit first: 91 gives alphabet[1] then
    // alphabet[0], which is "! ", and 8280 = 91*91-1 is the largest code, "<<".
    void proc2c_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("0") << 0 << QByteArray("  ");
        QTest::newRow("3") << 3 << QByteArray(" $");
        QTest::newRow("90") << 90 << QByteArray(" <");
        QTest::newRow("91") << 91 << QByteArray("! ");
        QTest::newRow("8280") << 8280 << QByteArray("<<");
    }
    void proc2c()
    {
        QFETCH(int, n);
        QFETCH(QByteArray, code);
        QCOMPARE(TCompactra::proc2c(n), code);
    }

    // Only the apostrophe, line feed, carriage return, backslash and tab gain a backslash; the
    // double quote, NUL and 0xff pass through as single bytes.
    void extraChar_data()
    {
        QTest::addColumn<char>("byte");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("apostrophe") << '\'' << QByteArray("\\'");
        QTest::newRow("line feed") << '\n' << QByteArray("\\n");
        QTest::newRow("carriage return") << '\r' << QByteArray("\\r");
        QTest::newRow("backslash") << '\\' << QByteArray("\\\\");
        QTest::newRow("tab") << '\t' << QByteArray("\\t");
        QTest::newRow("double quote") << '"' << QByteArray("\"");
        QTest::newRow("nul") << '\0' << QByteArray(1, '\0');
        QTest::newRow("0xff") << char(0xff) << QByteArray("\xff");
    }
    void extraChar()
    {
        QFETCH(char, byte);
        QFETCH(QByteArray, written);
        QCOMPARE(TCompactra::ExtraChar(byte), written);
    }

    void loaderText()
    {
        // The prefix occurs 100 times in the loader: "kv" adds 785-585 = 200 bytes over no prefix,
        // and the three-character "zq_" adds 300.
        QCOMPARE(TCompactra::Loader("kv").size(), 785);
        QCOMPARE(TCompactra::Loader("").size(), 585);
        const QByteArray other = TCompactra::Loader("zq_");
        QCOMPARE(other.size(), 585 + 300);
        QVERIFY(!other.contains("kv"));
        QVERIFY(other.startsWith("var zq_x=new Array(),zq_a=new Array(),zq_h=0"));
        QVERIFY(other.endsWith("zq_g+=zq_y;zq_e();}}zq_e();}"));
    }

    void exactScript()
    {
        TCompactra c;
        const QByteArray out = c.CompressJS("abcdabcdabcd", "kv");
        const QByteArray comment = out.left(out.indexOf("\r\n"));
        QVERIFY(comment.startsWith("//"));
        QVERIFY(!comment.contains('\n') && !comment.contains('\r'));
        // The script is the comment line, CRLF, the three assignments, the loader and an eval of
        // the joined parts, then CRLF and the same comment again.
        QCOMPARE(out,
                 comment + "\r\nkvs='abcd $#abcd';kvb='%!%';kvc='" + TCompactra::Alphabet() + "';"
                     + TCompactra::Loader("kv") + "eval(kva.join(''));\r\n" + comment);
    }

    void pageMode()
    {
        TCompactra c;
        const QByteArray text = "alert('x');\n</script><!-- x";
        const QByteArray script = c.CompressJS(text, "p");
        const QByteArray page = c.CompressHtml(text, "p");
        QVERIFY(page.startsWith("<html><body><script>\r\n//"));
        QVERIFY(page.endsWith("\r\n</script></body></html>"));
        // 22 is the length of "<html><body><script>\r\n" and 25 the length of
        // "\r\n</script></body></html>", so body is what lies between the wrappers.
        QByteArray body = page.mid(22, page.size() - 22 - 25);
        // The page differs from the script only in writing the result into the document instead of
        // evaluating it.
        body.replace("document.write(pa.join(''));", "eval(pa.join(''));");
        QCOMPARE(body, script);
        // Only the one closing tag at the very end.
        QCOMPARE(page.count("</script"), 1);
    }

    void overridableEntry()
    {
        RecordingCompactra c;
        c.CompressJS("x", "kv");
        c.CompressHtml("x", "kv");
        QCOMPARE(c.modes, (QList<bool> { true, false }));
    }

    void streams_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("literals");
        QTest::addColumn<QByteArray>("runs");
        QTest::newRow("abcdabcdabcd")
            << QByteArray("abcdabcdabcd") << QByteArray("abcd $#abcd") << QByteArray("%!%");
        QTest::newRow("abcabcabc")
            << QByteArray("abcabcabc") << QByteArray("abcabcabc") << QByteArray("+");
        QTest::newRow("92 literals") << lettersOnly(92) << lettersOnly(92) << QByteArray(" !");
        QTest::newRow("181 literals") << lettersOnly(181) << lettersOnly(181) << QByteArray(" <");
        // A last run of 91 has no exact coding; one longer reads the same.
        QTest::newRow("91 literals") << lettersOnly(91) << lettersOnly(91) << QByteArray(" !");
        // Even empty input yields a run stream of one character.
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray("!");
        QTest::newRow("escapes") << QByteArray("a'b\tc\rd\ne\\f")
                                 << QByteArray("a\\'b\\tc\\rd\\ne\\\\f") << QByteArray("-");
        // "</script>" is split as "<'+'/script>" in any letter case, so a page's script block
        // cannot be closed early; without the final ">" the text stays as it is.
        QTest::newRow("</script>")
            << QByteArray("</script>") << QByteArray("<'+'/script>") << QByteArray("+");
        QTest::newRow("</sCrIpT>")
            << QByteArray("x</sCrIpT>") << QByteArray("x<'+'/sCrIpT>") << QByteArray(",");
        QTest::newRow("</SCRIPT at end")
            << QByteArray("</SCRIPT") << QByteArray("</SCRIPT") << QByteArray("*");
        // A backslash goes between "<" and "!" so that "<!--" never appears in the output.
        QTest::newRow("<!--") << QByteArray("<!--") << QByteArray("<\\!--") << QByteArray("%");
        QByteArray high;
        for (int b = 0x80; b <= 0xff; ++b)
            high += char(b);
        // All 128 high bytes are kept as literals unchanged.
        QTest::newRow("0x80-0xff") << high << high << QByteArray(" I");
        // Code characters count too: a "<" before a reference of distance 101.
        const QByteArray w = lettersOnly(100);
        QTest::newRow("code <!") << w + "<" + w.left(10) + "-" << w + "<\\!+*-"
                                 << QByteArray(" ,!!");
        // So do run codes: 90 literals, one reference, one literal spell "<!!".
        const QByteArray v = lettersOnly(90);
        QTest::newRow("run codes <!") << v + v.left(10) + "-" << v + " ~*-" << QByteArray("<\\!!");
    }
    void streams()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, literals);
        QFETCH(QByteArray, runs);
        TCompactra c;
        const Pieces p = split(c.CompressJS(text, "kv"));
        QCOMPARE(p.literals, literals);
        QCOMPARE(p.runs, runs);
        QCOMPARE(p.alphabet, TCompactra::Alphabet());
    }

    void windowLimit()
    {
        std::mt19937 random(3);
        const QByteArray a = CompressCorpus::uniqueBytes(8400, random);
        for (int distance : { 8279, 8280, 8281, 8282 }) {
            // The second copy of the first 30 bytes lies exactly distance bytes back, and the
            // trailing "x" keeps that copy from reaching the end of the text.
            const QByteArray text = a.left(distance) + a.left(30) + "x";
            const QList<CompactraToken> tokens = TCompactra::Tokens(text);
            const bool referenced = tokens.size() < text.size();
            // 8280 is the largest two-character code, so a distance of 8281 or more must fall back
            // to literals.
            QCOMPARE(referenced, distance <= 8280);
            if (referenced)
                QCOMPARE(tokens[distance], (CompactraToken { quint16(distance), 30 }));
        }
    }

    // The fast finder against the plain search, and the coder's tokens
    // against the loader, over the whole generated corpus.
    void corpus()
    {
        int unreadable = 0, fullRuns = 0, changed = 0;
        for (const CompressCorpus::Case &c : CompressCorpus::build()) {
            const QList<CompactraToken> plain = PlainSearch::tokens(c.text);
            QCOMPARE(fastRuleTokens(c.text), plain);

            const QList<CompactraToken> coded = TCompactra::Tokens(c.text);
            qsizetype pos = 0;
            for (const CompactraToken &t : coded) {
                if (!t.isLiteral()) {
                    // A reference has length 4 to 91, never overlaps its source because distance
                    // is at least length, ends before the last byte of the text and points inside
                    // it.
                    QVERIFY2(t.length >= 4 && t.length <= 91 && t.distance >= t.length
                                 && t.distance <= 8280 && pos + t.length < c.text.size()
                                 && pos >= t.distance,
                             qPrintable(c.name));
                    QCOMPARE(c.text.mid(pos, t.length), c.text.mid(pos - t.distance, t.length));
                }
                pos += t.length;
            }
            QCOMPARE(pos, c.text.size());
            const LoaderModel::Verdict v = LoaderModel::replay(c.text, coded);
            QVERIFY2(v.rebuilt && !v.unreadable && !v.fullRun, qPrintable(c.name));

            // Where the plain choice is readable the coder keeps it token for
            // token; otherwise it keeps it up to the first run at fault.
            const LoaderModel::Verdict pv = LoaderModel::replay(c.text, plain);
            // The plain search's faults are counted across the corpus, so the checks below can
            // prove the corpus still produces them.
            unreadable += pv.unreadable;
            fullRuns += pv.fullRun;
            // firstProblem below zero means the loader replays the plain tokens without any fault.
            if (pv.firstProblem < 0) {
                QVERIFY2(pv.rebuilt, qPrintable(c.name));
                QVERIFY2(coded == plain, qPrintable(c.name));
            } else {
                ++changed;
                QVERIFY2(coded.mid(0, pv.firstProblem) == plain.mid(0, pv.firstProblem),
                         qPrintable(c.name));
            }
        }
        qInfo("plain choice unreadable in %d inputs, with a run of 91k in %d; %d inputs changed",
              unreadable, fullRuns, changed);
        // The corpus must keep reaching both cases.
        QVERIFY(unreadable >= 20);
        QVERIFY(fullRuns >= 20);
    }

    // Compressing works straight through: the caller's pending events wait until it returns, so
    // nothing changes underneath it (a window runs it on a thread of its own).
    void noEventsRunWhileCompressing()
    {
        std::mt19937 random(5);
        // One MiB of random bytes keeps the coder busy long enough that a pending timer would fire
        // if events were processed during the call.
        QByteArray text(1 << 20, Qt::Uninitialized);
        for (char &ch : text)
            ch = char(random());
        bool ran = false;
        // A zero timer can fire only when the event loop runs, so it stays false until control
        // returns to the loop.
        QTimer::singleShot(0, this, [&ran] { ran = true; });
        TCompactra c;
        c.CompressJS(text, "kv");
        QVERIFY(!ran);
        // QTRY_VERIFY spins the event loop, showing that the timer was live and had only been held
        // back.
        QTRY_VERIFY(ran);
    }

    void commandLine()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The explicit length keeps the embedded NUL; 29 also takes the literal's terminating NUL
        // as the last byte, alongside CRLF, 0xff, an apostrophe, "</script>" and a repeat.
        const QByteArray text("x\0y\r\n\xff'</script>abcdabcdabcd", 29);
        TCompactra c;
        auto run = [&](const QStringList &args, const QByteArray &input = QByteArray()) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(PICTAVIA_CLI),
                    QStringList { QStringLiteral("compress") } + args);
            p.write(input);
            p.closeWriteChannel();
            p.waitForFinished(60000);
            return std::tuple { p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError() };
        };

        // With no file argument the command reads standard input and must give exactly the
        // in-process script with the default prefix "kv".
        auto [code, out, err] = run({}, text);
        QCOMPARE(code, 0);
        QCOMPARE(out, c.CompressJS(text, "kv"));

        const QString file = dir.filePath(QStringLiteral("in.js"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        // --html selects page output, and the prefix is given as a separate argument this time.
        std::tie(code, out, err) = run(
            { QStringLiteral("--html"), QStringLiteral("--prefix"), QStringLiteral("zz"), file });
        QCOMPARE(code, 0);
        QCOMPARE(out, c.CompressHtml(text, "zz"));

        // A missing input file gives exit 1, nothing on standard output and one line on standard
        // error naming the file.
        std::tie(code, out, err) = run({ dir.filePath(QStringLiteral("missing.js")) });
        QCOMPARE(code, 1);
        QVERIFY(out.isEmpty());
        QCOMPARE(err.count('\n'), 1);
        QVERIFY(err.contains("missing.js"));

        // Each wrong usage exits with 2 and prints nothing on standard output: a prefix with no
        // value, an unknown option, and two input files.
        for (const QStringList &wrong :
             { QStringList { QStringLiteral("--prefix") }, QStringList { QStringLiteral("--zip") },
               QStringList { file, file } }) {
            std::tie(code, out, err) = run(wrong);
            QCOMPARE(code, 2);
            QVERIFY(out.isEmpty());
        }
    }
};
PICTAVIA_TEST(TestCompactra)

#include "tst_compress.moc"
