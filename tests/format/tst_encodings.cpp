/*
 * Checks, byte for byte, how text, numbers and dates are encoded onto a device, and what happens
 * when that cannot be done. Each data function fills a table that the test of the same name runs
 * row by row. The encoding rows carry a Writer, a callable that performs one write, so a single
 * test body can cover functions with different parameters. Padding and date formatting are also
 * checked as plain strings, without a device. Two tests expect a WriteError: one for text that is
 * too long, one for a device that refuses the bytes.
 */
#include "format/Encodings.h"
#include "tests/format/FailingDevice.h"

#include <QBuffer>
#include <QtTest>
#include <functional>

using namespace tw;

namespace {

using Writer = std::function<void(QIODevice&)>;

// Builds the expected two-byte length, low byte first: 32529 is 0x7F11 and gives 11 7F. It is
// worked out here apart from the encoders, so a byte-order mistake in them cannot cancel out.
QByteArray Le16(int value)
{
    return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}

QByteArray Repeat(char c, int n)
{
    return QByteArray(n, c);
}

// The rows pass ASCII letters, so n characters also make n encoded bytes and the lengths can be
// compared directly.
QString RepeatText(char c, int n)
{
    return QString(n, QLatin1Char(c));
}

}  // namespace

// QTest keeps column values as meta-types, so the callable must be declared before addColumn or
// QFETCH names it, and outside the unnamed namespace.
Q_DECLARE_METATYPE(Writer)

class TestEncodings : public QObject {
    Q_OBJECT

private slots:
    void writes_data();
    void writes();
    void overLongTextIsAFailureWithoutAWrite_data();
    void overLongTextIsAFailureWithoutAWrite();
    void padText_data();
    void padText();
    void dateText_data();
    void dateText();
    void deviceFailureCarriesTheDevicesReason();
};

void TestEncodings::writes_data()
{
    QTest::addColumn<Writer>("write");
    QTest::addColumn<QByteArray>("expected");

    const QString marker = QString::fromLatin1(kTruncatedMarker);
    // Taking a Writer by value turns each lambda into the column's exact type before it is
    // streamed into the row.
    auto row = [](const char* name, Writer w, const QByteArray& expected) {
        QTest::newRow(name) << w << expected;
    };
    // The zero byte is built by count, because a QByteArray made from a literal would stop at the
    // first zero and be empty.
    row("empty ShortText", [](QIODevice& d) { ShortText(d, {}); }, QByteArray(1, '\0'));
    row("ShortText", [](QIODevice& d) { ShortText(d, QStringLiteral("Inbox")); }, QByteArray("\x05Inbox"));
    // 255 is the largest length one byte can hold; the row for 256 is among the failures.
    row("ShortText 255", [](QIODevice& d) { ShortText(d, RepeatText('a', 255)); },
        QByteArray(1, char(0xFF)) + Repeat('a', 255));
    row("empty LongText", [](QIODevice& d) { LongText(d, {}); }, QByteArray(2, '\0'));
    row("LongText 32767", [](QIODevice& d) { LongText(d, RepeatText('b', 32767)); },
        Le16(32767) + Repeat('b', 32767));
    // One byte per character: é is in the code page, € sits at 0x80, the rest becomes "?"
    // (a character outside the basic plane counts once).
    row("Windows-1252", [](QIODevice& d) { LongText(d, QStringLiteral("é€中😀")); },
        Le16(4) + QByteArray("\xE9\x80??"));
    // The emoji is two UTF-16 units but converts to one "?", so the length byte must be 1.
    row("ShortText counts converted bytes", [](QIODevice& d) { ShortText(d, QStringLiteral("😀")); },
        QByteArray("\x01?"));
    row("FixedText pads", [](QIODevice& d) { FixedText(d, QStringLiteral("abc"), 6); }, QByteArray("abc   "));
    row("FixedText cuts", [](QIODevice& d) { FixedText(d, QStringLiteral("abcdefgh"), 3); }, QByteArray("abc"));
    row("BodyText 32500 stays whole", [](QIODevice& d) { BodyText(d, RepeatText('c', 32500)); },
        Le16(32500) + Repeat('c', 32500));
    // The length covers the marker too: 32500 kept bytes plus the marker's 29 make 32529.
    row("BodyText 32501 is cut", [](QIODevice& d) { BodyText(d, RepeatText('c', 32501)); },
        Le16(32529) + Repeat('c', 32500) + "...<truncated by Tidewell>...");
    // A character outside the basic plane is two UTF-16 units but one character: 32,500
    // characters in 32,501 units stay whole, and the cut of a longer one counts it once.
    row("BodyText 32500 characters with a surrogate pair", [](QIODevice& d) { BodyText(d, QStringLiteral("😀") + RepeatText('c', 32499)); },
        Le16(32500) + "?" + Repeat('c', 32499));
    // The 32499 letters and the emoji make up the 32500 kept characters, so the cut falls just
    // before the é.
    row("BodyText cut after a surrogate pair", [](QIODevice& d) { BodyText(d, RepeatText('c', 32499) + QStringLiteral("😀é") + RepeatText('c', 10)); },
        Le16(32529) + Repeat('c', 32499) + "?...<truncated by Tidewell>...");
    row("BodyText far over LongText", [](QIODevice& d) { BodyText(d, RepeatText('c', 100000)); },
        Le16(32529) + Repeat('c', 32500) + "...<truncated by Tidewell>...");
    row("DateText", [](QIODevice& d) { DateText(d, QDateTime(QDate(2024, 3, 5), QTime(7, 8))); },
        Le16(16) + "05/03/2024 07:08");
    // A date in 4501 stands for no date, and leaves just the zero length of an empty text.
    row("DateText 4501", [](QIODevice& d) { DateText(d, QDateTime(QDate(4501, 1, 1), QTime(0, 0))); },
        QByteArray(2, '\0'));
    row("Int32 little-endian", [](QIODevice& d) { WriteInt32(d, 0x01020304); }, QByteArray("\x04\x03\x02\x01"));
    row("Int32 negative", [](QIODevice& d) { WriteInt32(d, -2); }, QByteArray("\xFE\xFF\xFF\xFF"));
}

void TestEncodings::writes()
{
    QFETCH(Writer, write);
    QFETCH(QByteArray, expected);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    // Sizes are compared first, so a wrong length is reported as two numbers before contents of up
    // to 32 KB are compared.
    QCOMPARE(buffer.data().size(), expected.size());
    QCOMPARE(buffer.data(), expected);
}

void TestEncodings::overLongTextIsAFailureWithoutAWrite_data()
{
    QTest::addColumn<Writer>("write");
    // The explicit Writer is needed here: streaming a bare lambda would give the row the lambda's
    // own type, which does not match the column.
    QTest::newRow("ShortText 256") << Writer([](QIODevice& d) { ShortText(d, RepeatText('a', 256)); });
    QTest::newRow("LongText 32768") << Writer([](QIODevice& d) { LongText(d, RepeatText('a', 32768)); });
}

void TestEncodings::overLongTextIsAFailureWithoutAWrite()
{
    QFETCH(Writer, write);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        write(buffer);
        // QFAIL records the failure and returns; it throws nothing, so the handler below cannot
        // swallow it.
        QFAIL("an over-long text was written");
    } catch (const WriteError& error) {
        QVERIFY(!error.Description().isEmpty());
    }
    // The length must be checked before anything is sent: not even the length bytes may reach the
    // device.
    QCOMPARE(buffer.data().size(), 0);
}

void TestEncodings::padText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("shorter") << QStringLiteral("Tidewell file PRO") << 20 << QStringLiteral("Tidewell file PRO   ");
    QTest::newRow("exact") << QStringLiteral("TWv1.0.0") << 8 << QStringLiteral("TWv1.0.0");
    // Text beyond the width is dropped from the end: ten characters in a width of 8 keep the first
    // eight.
    QTest::newRow("longer") << QStringLiteral("2024030599") << 8 << QStringLiteral("20240305");
    QTest::newRow("empty") << QString() << 16 << QString(16, QLatin1Char(' '));
    QTest::newRow("zero width") << QStringLiteral("abc") << 0 << QString();
}

void TestEncodings::padText()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(PadText(text, width), expected);
}

void TestEncodings::dateText_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("morning") << QDateTime(QDate(2024, 3, 5), QTime(7, 8)) << QStringLiteral("05/03/2024 07:08");
    // Seconds are dropped, not rounded: 23:59:59 stays 23:59 and does not move into the next day.
    QTest::newRow("24-hour clock") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59))
                                   << QStringLiteral("31/12/1999 23:59");
    // The last year still shown; the two rows after it show that 4501 counts as no date throughout
    // the year, not just on its first day.
    QTest::newRow("year 4500") << QDateTime(QDate(4500, 12, 31), QTime(0, 0)) << QStringLiteral("31/12/4500 00:00");
    QTest::newRow("no date") << QDateTime(QDate(4501, 1, 1), QTime(0, 0)) << QString();
    QTest::newRow("no date, later in 4501") << QDateTime(QDate(4501, 6, 30), QTime(12, 0)) << QString();
    QTest::newRow("invalid") << QDateTime() << QString();
    // The field holds four digits of year; a date outside them is no date it can show.
    QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0)) << QStringLiteral("01/01/0001 00:00");
    QTest::newRow("year -1 (a date read without a year)") << QDateTime(QDate(-1, 3, 15), QTime(0, 0)) << QString();
    QTest::newRow("year 10000") << QDateTime(QDate(10000, 1, 1), QTime(0, 0)) << QString();
}

void TestEncodings::dateText()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, expected);
    QCOMPARE(DateTextValue(date), expected);
}

void TestEncodings::deviceFailureCarriesTheDevicesReason()
{
    auto data = std::make_shared<QByteArray>();
    // "Hello" with its two length bytes needs 7 bytes, so a limit of 3 is crossed whether the
    // length and text are written together or apart.
    test::FailingDevice device(data, 3);
    device.open(QIODevice::WriteOnly);
    try {
        LongText(device, QStringLiteral("Hello"));
        QFAIL("the write past the limit succeeded");
    } catch (const WriteError& error) {
        // The text is the one FailingDevice sets as its error string, so the exception must pass
        // on the device's reason instead of a general message.
        QCOMPARE(error.Description(), QStringLiteral("No space left on device"));
    }
}

QTEST_GUILESS_MAIN(TestEncodings)
#include "tst_encodings.moc"
