// What an export without its result message writes on standard error: the progress line, only
// on a terminal and at most once per interval of the clock, and the warnings and summary line at
// its end. Over a buffer and a fixed clock that the test moves.

#include "export/ExportConsole.h"

#include <QBuffer>
#include <QtTest>
#include <clocale>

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

    // The line fits in fewer columns than the terminal has, so that it never wraps and its
    // rewrite clears all of it: the folder's name is cut first, then, on a very narrow
    // terminal, the line. Its control characters are escaped before it is measured.
    void progressLineFitsTheTerminal_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("line");
        const QString folder = QStringLiteral("A rather long folder name");
        const QString whole = QStringLiteral("Exporting A rather long folder name: 1 of 3 items (33%)");  // 55
        QTest::newRow("no width known") << folder << 0 << whole;
        QTest::newRow("room to spare") << folder << 80 << whole;
        QTest::newRow("the last column left free") << folder << 56 << whole;
        QTest::newRow("one column short")
            << folder << 55 << QStringLiteral("Exporting A rather long folder ...: 1 of 3 items (33%)");
        QTest::newRow("name cut to nothing") << folder << 34 << QStringLiteral("Exporting ...: 1 of 3 items (33%)");
        QTest::newRow("line cut") << folder << 12 << QStringLiteral("Exporting .");
        QTest::newRow("terminal title escaped") << QStringLiteral("x\x1b]0;owned\x07y") << 80
                                                << QStringLiteral("Exporting x%1B]0;owned%07y: 1 of 3 items (33%)");
        QTest::newRow("escaped, then cut") << QStringLiteral("\x1b[2J\x1b[H\x1b[2J\x1b[H") << 40
                                           << QStringLiteral("Exporting %1B[2J...: 1 of 3 items (33%)");
    }
    void progressLineFitsTheTerminal()
    {
        QFETCH(QString, folder);
        QFETCH(int, columns);
        QFETCH(QString, line);
        QCOMPARE(ProgressLine(folder, 1, 3, columns), line);
        if (columns > 0)
            QVERIFY(line.size() < columns);
    }

    // Wide characters take two columns each, so fewer of them fit.
    void wideCharactersTakeTwoColumns()
    {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
            QSKIP("no UTF-8 locale to measure wide characters in");
        const QString line = ProgressLine(QString::fromUtf8("\u65e5\u672c\u8a9e\u306e\u53d7\u4fe1\u7bb1"), 1, 3, 40);
        std::setlocale(LC_CTYPE, "C");
        // "Exporting " (10) + name + "..." (3) + ": 1 of 3 items (33%)" (20) leaves 6 columns: 3 characters.
        QCOMPARE(line, QString::fromUtf8("Exporting \u65e5\u672c\u8a9e...: 1 of 3 items (33%)"));
    }

    // The console asks the width for every line and cuts the counting line too.
    void consoleCutsToTheWidthItIsGiven()
    {
        int columns = 25;
        ExportConsole console(out_, true, clock_, [&] { return columns; });
        console.Evaluating(QStringLiteral("A rather long folder name"));
        Later(100);
        columns = 0;
        console.Evaluating(QStringLiteral("A rather long folder name"));
        QCOMPARE(Written(), kRewrite + QStringLiteral("Evaluating A rathe......") + kRewrite
                                + QStringLiteral("Evaluating A rather long folder name..."));
    }

    // Names in the warnings and the summary line cannot forge a line or drive the terminal: only
    // the line ends the console writes itself are line feeds, and no ESC or BEL is written.
    void endLinesAreEscaped()
    {
        ExportConsole console(out_, false, clock_);
        ExportSummary summary;
        summary.result = ExportResult::Completed;
        summary.path = QStringLiteral("/out/\x1b]0;owned\x07\nWork.twf");
        summary.folders = 1;
        summary.items = 1;
        summary.warnings << ExportWarning{ExportWarning::Kind::ItemNotRead, QStringLiteral("\\S\\\x1b[2JInbox"), 2,
                                          QStringLiteral("damaged\ntidewell: wrote /forged")};
        console.Finish(summary);
        QCOMPARE(Written(),
                 QStringLiteral("tidewell: warning: Item 2 of the folder \\S\\%1B[2JInbox could not be read and "
                                "was not exported: damaged%0Atidewell: wrote /forged\n"
                                "tidewell: wrote /out/%1B]0;owned%07%0AWork.twf: 1 folder, 1 item, 0 Kb, 0 "
                                "attachments saved, 1 warning\n"));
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
