// What an export without its result message writes on standard error: the progress line, only
// on a terminal and at most once per interval of the clock, and the warnings and summary line at
// its end. Over a buffer and a fixed clock that the test moves.

#include "export/ExportConsole.h"

#include <QBuffer>
#include <QtTest>

using namespace tw;

namespace {

const QString kRewrite = QStringLiteral("\r\x1b[K");

}  // namespace

class TestExportConsole : public QObject {
    Q_OBJECT

private:
    FixedClock clock_{QDateTime(QDate(2026, 1, 20), QTime(8, 15))};
    QBuffer out_;

    QString Written() const { return QString::fromLocal8Bit(out_.data()); }
    void Later(int ms) { clock_.Set(clock_.Now().addMSecs(ms)); }

private slots:
    void init()
    {
        clock_.Set(QDateTime(QDate(2026, 1, 20), QTime(8, 15)));
        out_.close();
        out_.setData(QByteArray());
        QVERIFY(out_.open(QIODevice::WriteOnly));
    }

    void progressLine_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("line");
        QTest::newRow("first") << qint64(1) << qint64(3) << QStringLiteral("Exporting Inbox: 1 of 3 items (33%)");
        QTest::newRow("rounded down") << qint64(199) << qint64(200)
                                      << QStringLiteral("Exporting Inbox: 199 of 200 items (99%)");
        QTest::newRow("all") << qint64(3) << qint64(3) << QStringLiteral("Exporting Inbox: 3 of 3 items (100%)");
        QTest::newRow("more than counted") << qint64(5) << qint64(4)
                                           << QStringLiteral("Exporting Inbox: 5 of 4 items (100%)");
        QTest::newRow("no total") << qint64(2) << qint64(0) << QStringLiteral("Exporting Inbox: 2 of 0 items");
    }
    void progressLine()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, line);
        QCOMPARE(ProgressLine(QStringLiteral("Inbox"), done, total), line);
    }

    // The first line at once, then none until the interval has passed; a clock set back starts
    // it anew. Each line replaces the one before it.
    void atMostTenLinesASecond()
    {
        ExportConsole console(out_, true, clock_);
        console.Evaluating(QStringLiteral("Inbox"));
        Later(40);
        console.Exporting(QStringLiteral("Inbox"), 1, 10);
        Later(59);
        console.Exporting(QStringLiteral("Inbox"), 2, 10);
        Later(1);
        console.Exporting(QStringLiteral("Inbox"), 3, 10);
        Later(99);
        console.Exporting(QStringLiteral("Sent"), 4, 10);
        Later(-5000);
        console.Exporting(QStringLiteral("Sent"), 5, 10);
        QCOMPARE(Written(), kRewrite + QStringLiteral("Evaluating Inbox...") + kRewrite +
                                QStringLiteral("Exporting Inbox: 3 of 10 items (30%)") + kRewrite +
                                QStringLiteral("Exporting Sent: 5 of 10 items (50%)"));
    }

    // The summary starts on a cleared line: the progress line is erased first.
    void finishClearsTheLine()
    {
        ExportConsole console(out_, true, clock_);
        console.Exporting(QStringLiteral("Inbox"), 1, 2);
        ExportSummary summary;
        summary.result = ExportResult::Failed;
        summary.ending = QStringLiteral("Export interrupted by user.");
        summary.path = QStringLiteral("/out/Work.twf");
        summary.previousFile = true;
        console.Finish(summary);
        QCOMPARE(Written(), kRewrite + QStringLiteral("Exporting Inbox: 1 of 2 items (50%)") + kRewrite +
                                QStringLiteral("tidewell: export failed (Export interrupted by user.); the previous "
                                               "/out/Work.twf was kept\n"));
    }

    // Not a terminal (a log, a pipe): no progress at all, only the lines of the end.
    void noProgressElsewhere()
    {
        ExportConsole console(out_, false, clock_);
        console.Evaluating(QStringLiteral("Inbox"));
        console.Exporting(QStringLiteral("Inbox"), 1, 1);
        QVERIFY(out_.data().isEmpty());
        ExportSummary summary;
        summary.result = ExportResult::Completed;
        summary.path = QStringLiteral("/out/Work.twf");
        summary.folders = 1;
        summary.items = 1;
        summary.fileBytes = 3000;
        summary.attachmentsSaved = 1;
        summary.warnings << ExportWarning{ExportWarning::Kind::FolderNotFound, QStringLiteral("\\S\\Old")};
        console.Finish(summary);
        QCOMPARE(Written(), QStringLiteral("tidewell: warning: The checked folder \\S\\Old no longer exists and was not "
                                           "exported.\ntidewell: wrote /out/Work.twf: 1 folder, 1 item, 3 Kb, 1 "
                                           "attachment saved, 1 warning\n"));
    }
};

QTEST_GUILESS_MAIN(TestExportConsole)
#include "tst_exportconsole.moc"
