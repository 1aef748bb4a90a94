#include "common/Ansi.h"
#include "common/Numbers.h"
#include "common/Status.h"

#include <QTest>

using namespace tw;

class TestCommon : public QObject {
    Q_OBJECT

private slots:
    void val_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("plain") << QStringLiteral("50") << 50.0;
        QTest::newRow("blanks inside") << QStringLiteral(" 1 2 ") << 12.0;
        QTest::newRow("fraction") << QStringLiteral("2.5 weeks") << 2.5;
        QTest::newRow("negative") << QStringLiteral("-3") << -3.0;
        QTest::newRow("exponent") << QStringLiteral("1e2x") << 100.0;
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
        QCOMPARE(Val(text), value);
    }

    void roundHalfEven_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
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
        QTest::newRow("third") << 100.0 / 3 << QStringLiteral("Working (33.3333333333333%)...")
                               << 33.3333333333333;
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
        QCOMPARE(BusyCaption(v), caption);
    }

    void ansi_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("Inbox") << QByteArray("Inbox");
        QTest::newRow("e acute") << QStringLiteral("\u00e9") << QByteArray("\xe9");
        QTest::newRow("euro") << QStringLiteral("\u20ac") << QByteArray("\x80");
        QTest::newRow("chinese") << QStringLiteral("\u4e2d") << QByteArray("?");
        QTest::newRow("emoji is one character") << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
    }
    void ansi()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToAnsi(text), bytes);
    }

    void ansiRoundTrip()
    {
        const QString text = QStringLiteral("caf\u00e9 \u20ac \u2014 \u0178");
        QCOMPARE(FromAnsi(ToAnsi(text)), text);
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
