/*
 * Turns typed counts and units into days with CalcPeriodDays, decides with IsWithinPeriod which
 * item dates those days let through, and stores a profile's check flag with StoreCheckDate. The
 * first two run over tables of rows; the second feeds on the result of the first, so an error in
 * parsing or rounding can show up in both. Today is a fixed date, which keeps the results
 * independent of the clock. The flag is written to a real settings file in a temporary folder, and
 * the tests share no state.
 */
#include "settings/PeriodFilter.h"
#include "settings/SettingsStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tw;

class TestPeriodFilter : public QObject {
    Q_OBJECT

private slots:
    void calcPeriodDays_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("label");

        // A month is 365 / 12 days, and the product is rounded once at the end: 2 months are
        // 60.83, so 61, and 7 are 212.92, so 213. Six months are exactly 182.5 and go to the even
        // 182.
        const int months[] = {30, 61, 91, 122, 152, 182, 213, 243, 274, 304, 335, 365};
        for (int n = 1; n <= 12; ++n)
            QTest::addRow("%d months", n)
                << QString::number(n) << QStringLiteral("months") << months[n - 1]
                << QStringLiteral("(=%1 days)").arg(months[n - 1]);
        // 18 * 365 / 12 is 547.5, which goes up to the even 548; in the next row 912.5 goes down
        // to the even 912. Together they rule out rounding halves in one fixed direction.
        QTest::newRow("18 months, half to even") << QStringLiteral("18") << QStringLiteral("months")
                                                 << 548 << QStringLiteral("(=548 days)");
        QTest::newRow("30 months, half to even") << QStringLiteral("30") << QStringLiteral("months")
                                                 << 912 << QStringLiteral("(=912 days)");
        QTest::newRow("1 week") << QStringLiteral("1") << QStringLiteral("weeks") << 7
                                << QStringLiteral("(=7 days)");
        // The count is rounded before it is multiplied: 2.5 becomes 2 and gives 14 days, where 2.5
        // * 7 would have been 17.5. The next row rounds 3.5 up to 4.
        QTest::newRow("2.5 weeks rounds to 2") << QStringLiteral("2.5") << QStringLiteral("weeks")
                                               << 14 << QStringLiteral("(=14 days)");
        QTest::newRow("3.5 weeks rounds to 4") << QStringLiteral("3.5") << QStringLiteral("weeks")
                                               << 28 << QStringLiteral("(=28 days)");
        QTest::newRow("2 years") << QStringLiteral("2") << QStringLiteral("years") << 730
                                 << QStringLiteral("(=730 days)");
        QTest::newRow("days show no label") << QStringLiteral("10") << QStringLiteral("days") << 10
                                            << QString();
        QTest::newRow("unit in any case") << QStringLiteral("10") << QStringLiteral("DaYs") << 10
                                          << QString();
        // Blanks are removed before the number is read, so "1 2" is 12 and not 1.
        QTest::newRow("blanks inside the count") << QStringLiteral("1 2") << QStringLiteral("days")
                                                 << 12 << QString();
        // A missing unit counts as days but still gets a label, unlike the unit "days" written
        // out. A period of 1 is the case with the singular "day".
        QTest::newRow("no unit: days with label") << QStringLiteral("1") << QString() << 1
                                                  << QStringLiteral("(=1 day)");
        QTest::newRow("no number") << QStringLiteral("abc") << QStringLiteral("weeks") << 0
                                   << QStringLiteral("(=0 days)");
        QTest::newRow("empty count") << QString() << QStringLiteral("months") << 0
                                     << QStringLiteral("(=0 days)");
        // The leading number is used and the rest ignored: 3 * 7 = 21.
        QTest::newRow("number then text") << QStringLiteral("3x") << QStringLiteral("weeks") << 21
                                          << QStringLiteral("(=21 days)");
        QTest::newRow("negative days") << QStringLiteral("-3") << QStringLiteral("days") << -3
                                       << QString();
        // -182.5 goes to the even -182; rounding halves away from zero would give -183.
        QTest::newRow("negative months, half to even")
            << QStringLiteral("-6") << QStringLiteral("months") << -182
            << QStringLiteral("(=-182 days)");
        QTest::newRow("1 year") << QStringLiteral("1") << QStringLiteral("years")
                                                     << 365 << QStringLiteral("(=365 days)");
        // Beyond the signed 32-bit range the period is limited to it.
        QTest::newRow("huge count") << QStringLiteral("1e30") << QStringLiteral("days")
                                    << 2147483647 << QString();
        // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an
        // int, so putting a minus sign before it would not give an int constant.
        QTest::newRow("huge negative count") << QStringLiteral("-1e30") << QStringLiteral("weeks")
                                             << int(-2147483647 - 1)
                                             << QStringLiteral("(=-2147483648 days)");
        // 400000000 * 7 is 2800000000, above the limit of 2147483647, although the count itself is
        // within it.
        QTest::newRow("weeks past the range") << QStringLiteral("400000000") << QStringLiteral("weeks")
                                              << 2147483647 << QStringLiteral("(=2147483647 days)");
        QTest::newRow("years past the range") << QStringLiteral("6000000") << QStringLiteral("years")
                                              << 2147483647 << QStringLiteral("(=2147483647 days)");
        // The product passes the range before the division by 12, the period does not.
        QTest::newRow("months, large product") << QStringLiteral("6000000")
                                               << QStringLiteral("months") << 182500000
                                               << QStringLiteral("(=182500000 days)");
    }
    void calcPeriodDays()
    {
        QFETCH(QString, count);
        QFETCH(QString, unit);
        QFETCH(int, days);
        QFETCH(QString, label);
        const PeriodDays period = CalcPeriodDays(count, unit);
        QCOMPARE(period.days, days);
        QCOMPARE(period.label, label);
    }

    void isWithinPeriod_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("within");

        // Must be the same date that isWithinPeriod passes as today, or the rows built from it
        // shift.
        const QDate today(2026, 3, 15);
        // Counts back from today, so a negative number of days gives a date in the future.
        const auto at = [&](int daysAgo, int h, int m) {
            return QDateTime(today.addDays(-daysAgo), QTime(h, m));
        };
        const QString days = QStringLiteral("days");
        QTest::newRow("off: old item passes") << false << QStringLiteral("1") << days << at(400, 12, 0)
                                              << true;
        // A period of 0 days switches the filter off instead of letting nothing through. Text
        // without a number comes out as 0 and so passes everything too, as the next row shows.
        QTest::newRow("count 0 passes") << true << QStringLiteral("0") << days << at(400, 12, 0)
                                        << true;
        QTest::newRow("no number passes") << true << QStringLiteral("x") << QStringLiteral("weeks")
                                          << at(400, 12, 0) << true;
        // Whole calendar days count, not hours: one day means today from midnight on, and an item
        // from 23:59 yesterday is already out.
        QTest::newRow("1 day: 00:01 today") << true << QStringLiteral("1") << days << at(0, 0, 1)
                                            << true;
        QTest::newRow("1 day: 23:59 yesterday") << true << QStringLiteral("1") << days
                                                << at(1, 23, 59) << false;
        QTest::newRow("1 day: tomorrow") << true << QStringLiteral("1") << days << at(-1, 8, 0)
                                         << true;
        // An item passes when its date is later than today minus the period. With 7 days before 15
        // March, 9 March is in and 8 March is out, even at midnight.
        QTest::newRow("1 week: six days ago") << true << QStringLiteral("1") << QStringLiteral("weeks")
                                              << at(6, 23, 59) << true;
        QTest::newRow("1 week: seven days ago") << true << QStringLiteral("1")
                                                << QStringLiteral("weeks") << at(7, 0, 0) << false;
        QTest::newRow("2 months: 60 days ago") << true << QStringLiteral("2")
                                               << QStringLiteral("months") << at(60, 9, 0) << true;
        QTest::newRow("2 months: 61 days ago") << true << QStringLiteral("2")
                                               << QStringLiteral("months") << at(61, 9, 0) << false;
        // There is no upper limit, so a date far in the future passes like tomorrow's.
        QTest::newRow("far future, no date") << true << QStringLiteral("1") << days
                                             << QDateTime(QDate(4501, 1, 1), QTime(0, 0)) << true;
        // The same rule with a negative period moves the limit ahead: today plus 3 is 18 March, so
        // an item has to be dated 19 March or later.
        QTest::newRow("-3 days: today is out") << true << QStringLiteral("-3") << days << at(0, 12, 0)
                                               << false;
        QTest::newRow("-3 days: 3 days ahead is out") << true << QStringLiteral("-3") << days
                                                      << at(-3, 12, 0) << false;
        QTest::newRow("-3 days: 4 days ahead is in") << true << QStringLiteral("-3") << days
                                                     << at(-4, 0, 0) << true;
        // Going back 2147483647 days reaches far before the year 1601; the date arithmetic must
        // cope with that without wrapping round.
        QTest::newRow("limited period: very old item") << true << QStringLiteral("1e30") << days
                                                       << QDateTime(QDate(1601, 1, 1), QTime(0, 0))
                                                       << true;
    }
    void isWithinPeriod()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, count);
        QFETCH(QString, unit);
        QFETCH(QDateTime, date);
        QFETCH(bool, within);
        // The days come from the real conversion rather than from the table, so each row covers
        // the path from typed text to decision.
        const int32_t days = CalcPeriodDays(count, unit).days;
        QCOMPARE(IsWithinPeriod(enabled, days, date, QDate(2026, 3, 15)), within);
    }

    void storeCheckDate()
    {
        // Declared before the store, so the store is destroyed first and the folder is removed
        // after it.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        QVERIFY(StoreCheckDate(store, QStringLiteral("Work"), true));
        QCOMPARE(store.ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("CheckDate")),
                 QStringLiteral("1"));
        QVERIFY(StoreCheckDate(store, QStringLiteral("Work"), false));
        // Reads with other letter case than the first time, so finding the value shows that
        // section and key names ignore case. The "0" also proves that the second write replaced
        // the first.
        QCOMPARE(store.ReadSetting(QStringLiteral("profile_work"), QStringLiteral("checkdate")),
                 QStringLiteral("0"));
    }
};

// Nothing here uses widgets, so the tests run with a core application and need no display.
QTEST_GUILESS_MAIN(TestPeriodFilter)
#include "tst_periodfilter.moc"
