/*
 * Checks the common helpers one by one, mostly as tables: a function ending in _data fills the
 * rows, and Qt Test runs the function of the same name once for each. The tables cover number
 * parsing and rounding, the busy caption, the ANSI code page, item kinds and file names. The
 * remaining tests work on the process itself, its resident memory and its TZ variable. TZ is
 * shared by the whole process, so those tests save it and put it back for the ones that follow.
 */
#include "common/Ansi.h"
#include "common/FileNames.h"
#include "common/ItemKind.h"
#include "common/LocalZone.h"
#include "common/Memory.h"
#include "common/Numbers.h"
#include "common/Status.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace tw;

class TestCommon : public QObject {
    Q_OBJECT

private slots:
    // Val reads the number at the start of a text and stops at the first character that does not
    // fit, without reporting an error; a text with no number gives 0.
    void val_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("plain") << QStringLiteral("50") << 50.0;
        // Blanks are skipped even between digits, so " 1 2 " reads as 12, not 1.
        QTest::newRow("blanks inside") << QStringLiteral(" 1 2 ") << 12.0;
        QTest::newRow("fraction") << QStringLiteral("2.5 weeks") << 2.5;
        QTest::newRow("negative") << QStringLiteral("-3") << -3.0;
        QTest::newRow("exponent") << QStringLiteral("1e2x") << 100.0;
        // An "e" counts only with digits after it: "1e2x" gives 100, while "7e" falls back to the
        // 7 before it.
        QTest::newRow("dangling exponent") << QStringLiteral("7e") << 7.0;
        QTest::newRow("no number") << QStringLiteral("abc") << 0.0;
        QTest::newRow("sign only") << QStringLiteral("-") << 0.0;
        QTest::newRow("stops at second point") << QStringLiteral("1.5.3") << 1.5;
        QTest::newRow("comma stops") << QStringLiteral("1,5") << 1.0;
    }
    void val()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        // QCOMPARE allows doubles a tiny relative difference, but an expected 0 has to be met
        // exactly.
        QCOMPARE(Val(text), value);
    }

    void roundHalfEven_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        // Ties go to the even neighbour, so 2.5 goes down to 2 and 3.5 up to 4; other values go to
        // the nearest whole number.
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("1.49") << 1.49 << 1.0;
        QTest::newRow("1.51") << 1.51 << 2.0;
    }
    void roundHalfEven()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(RoundHalfEven(in), out);
    }

    void busyCaption_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<double>("bar");
        QTest::newRow("45") << 45.0 << QStringLiteral("Working (45%)...") << 45.0;
        // The caption shows fifteen significant digits: two before the point and thirteen after
        // it.
        QTest::newRow("third") << 100.0 / 3 << QStringLiteral("Working (33.3333333333333%)...")
                               << 33.3333333333333;
        // At zero and below the caption leaves the percentage out, though the bar value keeps its
        // sign.
        QTest::newRow("zero") << 0.0 << QStringLiteral("Working...") << 0.0;
        QTest::newRow("negative") << -5.0 << QStringLiteral("Working...") << -5.0;
        QTest::newRow("100") << 100.0 << QStringLiteral("Working (100%)...") << 100.0;
    }
    void busyCaption()
    {
        QFETCH(double, percent);
        QFETCH(QString, caption);
        QFETCH(double, bar);
        const double v = StatusPercentValue(percent);
        QCOMPARE(v, bar);
        // The caption is made from the value StatusPercentValue returned, not from the raw
        // percentage, so the two functions are tested as a chain.
        QCOMPARE(BusyCaption(v), caption);
    }

    void ansi_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("Inbox") << QByteArray("Inbox");
        QTest::newRow("e acute") << QStringLiteral("\u00e9") << QByteArray("\xe9");
        QTest::newRow("euro") << QStringLiteral("\u20ac") << QByteArray("\x80");
        // A character the code page lacks becomes a single question mark.
        QTest::newRow("chinese") << QStringLiteral("\u4e2d") << QByteArray("?");
        QTest::newRow("emoji is one character") << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
        // Long texts go sixteen characters at a time while they are ASCII.
        const QString ascii = QStringLiteral("The harbour master's report, 40 chars!!");
        QTest::newRow("long ascii") << ascii << ascii.toLatin1();
        // The text has 39 characters: two blocks of sixteen and a tail of seven. The euro sign
        // lands on the first and last place of each block, inside the second block, and on the
        // very last character, where a slip in switching between the fast and the slow path would
        // show.
        for (const int at : {0, 15, 16, 20, 31, 38}) {
            QString text = ascii;
            text[at] = QChar(0x20AC);
            QByteArray bytes = ascii.toLatin1();
            // The euro sign is one byte in the code page, so the bytes after it keep their places.
            bytes[at] = '\x80';
            QTest::newRow(qPrintable(QStringLiteral("euro at %1 of a long text").arg(at))) << text << bytes;
        }
    }
    void ansi()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToAnsi(text), bytes);
    }

    // Only the first `limit` characters are converted; a surrogate pair is one of them.
    void ansiLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("within ascii") << QStringLiteral("Inbox") << 3 << QByteArray("Inb");
        QTest::newRow("limit past the end") << QStringLiteral("Inbox") << 50 << QByteArray("Inbox");
        QTest::newRow("zero") << QStringLiteral("Inbox") << 0 << QByteArray();
        // The limit counts characters, not UTF-16 units: the three characters taken here are four
        // units long.
        QTest::newRow("after a pair") << QStringLiteral("a\U0001F600bc") << 3 << QByteArray("a?b");
        QTest::newRow("at a pair") << QStringLiteral("ab\U0001F600c") << 3 << QByteArray("ab?");
        QTest::newRow("code page letters") << QStringLiteral("\u00e9\u20ac\u00e9\u20ac") << 3 << QByteArray("\xe9\x80\xe9");
        const QString ascii = QStringLiteral("The harbour master's report, 40 chars!!");
        // 21 is one whole block and five characters of the next, so the limit has to cut a block
        // that is ASCII throughout.
        QTest::newRow("inside a block") << ascii << 21 << ascii.left(21).toLatin1();
        // 32 ends exactly with the second block; none of the seven characters left may follow.
        QTest::newRow("at a block's end") << ascii << 32 << ascii.left(32).toLatin1();
    }
    void ansiLimit()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToAnsi(text, limit), bytes);
    }

    void ansiRoundTrip()
    {
        const QString text = QStringLiteral("caf\u00e9 \u20ac \u2014 \u0178");
        // Each character here exists in the code page. One that does not would come back as a
        // question mark.
        QCOMPARE(FromAnsi(ToAnsi(text)), text);
    }

    // A stored type names its kind only when spelt exactly as ItemTypeName spells it.
    void itemKindNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");  // -1 for none
        QTest::newRow("MAIL") << QStringLiteral("MAIL") << 0;
        QTest::newRow("APPOINTMENT") << QStringLiteral("APPOINTMENT") << 1;
        QTest::newRow("NOTE") << QStringLiteral("NOTE") << 5;
        QTest::newRow("POST") << QStringLiteral("POST") << 6;
        QTest::newRow("lower case") << QStringLiteral("mail") << -1;
        QTest::newRow("a store's image") << QStringLiteral("TODAY") << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("trailing blank") << QStringLiteral("TASK ") << -1;
    }
    void itemKindNamed()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        const std::optional<ItemKind> named = ItemKindNamed(name);
        // A kind of -1 expects no value at all. The number is compared only when there is one, as
        // reading an empty optional is undefined.
        QCOMPARE(named.has_value(), kind >= 0);
        if (named)
            QCOMPARE(static_cast<int>(*named), kind);
    }

    void itemKindNamesRoundTrip()
    {
        // This also proves the seven names distinct: two kinds sharing a name could not both come
        // back from it.
        for (int number = 0; number <= 6; ++number) {
            const auto kind = static_cast<ItemKind>(number);
            QCOMPARE(ItemKindNamed(ItemTypeName(kind)), std::optional<ItemKind>(kind));
        }
    }

    // What the program does with each kind: shown and exported or not, the dates the period
    // filter reads when writing and when counting, and the kind's field table in the file.
    void kindTable_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("exported");
        QTest::addColumn<int>("write");  // DateRule
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("headCount");
        // The table's columns are plain int, so the date rules are converted here and again in the
        // test.
        const auto rule = [](DateRule r) { return static_cast<int>(r); };
        using enum DateRule;
        QTest::newRow("mail") << 0 << true << rule(Received) << rule(Received) << 8 << 4;
        QTest::newRow("appointment") << 1 << true << rule(StartOrEnd) << rule(StartOrEnd) << 10 << 4;
        // With a period set, the two rules differ: a contact changed outside it is still written
        // but not counted.
        QTest::newRow("contact: every one written, counted by its change")
            << 2 << true << rule(None) << rule(Modified) << 30 << 4;
        QTest::newRow("task") << 3 << true << rule(Modified) << rule(Modified) << 11 << 3;
        QTest::newRow("journal") << 4 << true << rule(Modified) << rule(Modified) << 9 << 4;
        QTest::newRow("note") << 5 << true << rule(Modified) << rule(Modified) << 3 << 1;
        // A post has a row of its own, unlike a number without a kind, but no fields, and its
        // dates never match.
        QTest::newRow("post") << 6 << false << rule(Never) << rule(Never) << 0 << 0;
    }
    void kindTable()
    {
        QFETCH(int, number);
        QFETCH(bool, exported);
        QFETCH(int, write);
        QFETCH(int, count);
        QFETCH(int, fields);
        QFETCH(int, headCount);
        const auto kind = static_cast<ItemKind>(number);
        const KindRow* row = KindRowOf(kind);
        // KindRowOf returns null for a number without a kind; QVERIFY leaves the test before the
        // row is used.
        QVERIFY(row);
        QCOMPARE(IsExportableType(kind), exported);
        QCOMPARE(static_cast<int>(row->write), write);
        QCOMPARE(static_cast<int>(row->count), count);
        QCOMPARE(static_cast<int>(row->labels.size()), fields);
        QCOMPARE(row->headCount, headCount);
        QCOMPARE(KindCode(kind), static_cast<uint8_t>(number));
    }

    // A number without a kind has no row, no name and is never exported.
    void numbersWithoutKind()
    {
        // -1 and 7 lie just outside the valid 0 to 6, and 1000 does not even fit the single byte
        // of a kind's code.
        for (int number : {-1, 7, 1000}) {
            const auto kind = static_cast<ItemKind>(number);
            QVERIFY(!KindRowOf(kind));
            QVERIFY(!IsExportableType(kind));
            QCOMPARE(ItemTypeName(kind), QString());
        }
    }

    // Every byte string decodes to a name that encodes back to it; valid UTF-8 reads as always,
    // and the shown name marks each byte that is not text.
    void fileNamesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        const QString mark(QChar::ReplacementCharacter);
        QTest::newRow("ASCII") << QByteArray("Inbox") << QStringLiteral("Inbox");
        QTest::newRow("UTF-8") << QByteArray("B\xC3\xBCro \xF0\x9F\x98\x80") << QString::fromUtf8("Büro \U0001F600");
        // In UTF-8 the byte E9 opens a sequence of three; with nothing after it, it is one bad
        // byte and gets one mark.
        QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9") << QStringLiteral("caf") + mark;
        QTest::newRow("two bad bytes") << QByteArray("\xFF\xFEx") << mark + mark + QStringLiteral("x");
        // C0 AF is an overlong form of "/". Decoding it as a slash would turn part of a name into
        // a path separator, so both bytes are marked.
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << QStringLiteral("a") + mark + mark;
        // These three bytes would encode U+D800, half of a surrogate pair, which UTF-8 does not
        // allow; each byte gets its own mark.
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80") << mark + mark + mark;
        QTest::newRow("cut sequence") << QByteArray("x\xE2\x82") << QStringLiteral("x") + mark + mark;
        // Shown just like a bad byte, yet it has to encode back to EF BF BD, so the decoded name
        // must keep the two apart.
        QTest::newRow("a real U+FFFD") << QByteArray("a\xEF\xBF\xBD") << QStringLiteral("a") + mark;
        // The mark stays in the name as U+FEFF; dropping it would lose three bytes on the way
        // back.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFname") << QString(QChar(0xFEFF)) + QStringLiteral("name");
    }

    void fileNamesKeepTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        // Has to come before decodeName, whose result the checks below depend on. It runs again
        // for each row, so repeated calls must change nothing.
        KeepFileNamesWhole();
        const QString name = QFile::decodeName(bytes);
        QCOMPARE(QFile::encodeName(name), bytes);
        QCOMPARE(FileNameBytes(name), bytes);
        // The shown name is for display only: different bad bytes look the same in it, so it
        // cannot lead back to the file.
        QCOMPARE(ShownName(name), shown);
    }

    // What was freed between blocks still in use (as a large folder's reading leaves it) goes
    // back to the system when the run asks, not seconds later. A sanitizer's allocator stands
    // in for the program's under test, and is not asked.
    void freedMemoryGoesBack()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a sanitizer's allocator");
#endif
        // Small enough for the C library to take the blocks from its heap; large ones may get
        // mappings of their own, which go back to the system as soon as they are freed.
        constexpr size_t kBlock = 4000;
        constexpr size_t kBlocks = 8192;  // 32 MB
        std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
        for (auto& block : blocks) {
            block.reset(new char[kBlock]);
            // Writing to the block makes its pages resident; untouched pages would not show in the
            // measurement.
            std::memset(block.get(), 1, kBlock);
        }
        const auto kept = std::make_unique<char[]>(kBlock);  // after them: the heap's end stays in use
        blocks.clear();
        // Measured after the blocks are freed, so the difference is what the call alone gave back.
        const long before = ResidentKb();
        ReturnFreedMemory();
        const long after = ResidentKb();
        // The blocks hold 32,000 KB, and a little over half of that, 16,384 KB, has to go back. If
        // neither reading succeeds, both are 0 and the test fails.
        QVERIFY2(before - after > 16 * 1024, qPrintable(QStringLiteral("%1 KB, then %2 KB").arg(before).arg(after)));
    }

    // An unset TZ becomes the system's zone file by name, which Qt and the C library take for
    // the same zone; a zone the user set stays.
    void localZoneIsReadOnceAsTheSameZone()
    {
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        const QByteArray was = qgetenv("TZ");
        qunsetenv("TZ");
        // The zone's name and the summer offset are taken with TZ unset, before the call, as the
        // values it must not change.
        const QByteArray systemZone = QTimeZone::systemTimeZoneId();
        const QDateTime summerNoon(QDate(2026, 7, 1), QTime(12, 0));
        const int offset = summerNoon.offsetFromUtc();
        ReadLocalZoneOnce();
        QCOMPARE(qgetenv("TZ"), QByteArray(":/etc/localtime"));
        QCOMPARE(QTimeZone::systemTimeZoneId(), systemZone);
        // A new QDateTime is built so that its offset is worked out under the new TZ.
        QCOMPARE(QDateTime(QDate(2026, 7, 1), QTime(12, 0)).offsetFromUtc(), offset);
        qputenv("TZ", QByteArrayLiteral("Europe/Oslo"));
        ReadLocalZoneOnce();
        QCOMPARE(qgetenv("TZ"), QByteArray("Europe/Oslo"));
        // qgetenv gives an empty array both for an unset and for an empty TZ, so wasSet decides
        // which of the two to restore.
        if (wasSet)
            qputenv("TZ", was);
        else
            qunsetenv("TZ");
    }

    // A TZ the user set stays as it is, also when empty: the C library reads an empty TZ as UTC,
    // and the system's zone in its place would move every date of the file.
    void localZoneSetByTheUserStays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("named zone") << QByteArray("Europe/Oslo");
        QTest::newRow("empty, UTC") << QByteArray("");
        QTest::newRow("zone file") << QByteArray(":/usr/share/zoneinfo/Asia/Tokyo");
        QTest::newRow("offset rule") << QByteArray("UTC0");
    }
    void localZoneSetByTheUserStays()
    {
        QFETCH(QByteArray, zone);
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        const QByteArray was = qgetenv("TZ");
        qputenv("TZ", zone);
        ReadLocalZoneOnce();
        // Asked separately, because for the empty row the value alone could not tell a kept TZ
        // from a removed one.
        const bool stillSet = qEnvironmentVariableIsSet("TZ");
        const QByteArray now = qgetenv("TZ");
        // Restored before the checks, since a failing check returns at once and would leave the
        // row's zone to later tests.
        if (wasSet)
            qputenv("TZ", was);
        else
            qunsetenv("TZ");
        QVERIFY(stillSet);
        QCOMPARE(now, zone);
    }

private:
    static long ResidentKb()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        // The second field of statm is the resident size in pages. With pages of 4096 bytes the
        // factor is 4, so 10,000 pages give 40,000 KB.
        return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
