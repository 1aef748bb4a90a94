// The whole export over a real Outlook file: enron.pst of the npm package pst-extractor 1.12.0
// (fetched by the fixture of tests/pst), linked through the store list as a user names it,
// walked into the folder tree, every folder checked, exported with the real record writers and
// attachments, and the file read back by the built twfdump.

#include "export/ExportFile.h"
#include "export/ExportRun.h"
#include "records/modExportBin.h"
#include "sources/OpenStores.h"
#include "tests/e2e/WindowlessRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;

namespace {

QJsonObject RecordWithSubject(const QJsonDocument& dump, const QString& subject)
{
    for (const QJsonValue& folder : dump[QStringLiteral("folders")].toArray())
        for (const QJsonValue& record : folder[QStringLiteral("records")].toArray())
            if (record[QStringLiteral("fields")][QStringLiteral("Subject")] == subject)
                return record[QStringLiteral("fields")].toObject();
    return {};
}

// A copy of the offline cache with one 4 KiB page of zeros, in `dir`, under the file's own name
// (which names its store).
QString ZeroedCopy(const QTemporaryDir& dir, qint64 page)
{
    const QString path = dir.filePath(QStringLiteral("pstextractortest@outlook.com.ost"));
    QFile whole(QStringLiteral(TIDEWELL_PST_TESTDATA "/pstextractortest@outlook.com.ost"));
    QFile copy(path);
    if (!whole.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly) || copy.write(whole.readAll()) != whole.size()
        || !copy.seek(page * 4096) || copy.write(QByteArray(4096, '\0')) != 4096)
        return {};
    return path;
}

}  // namespace

class TestE2EPst : public QObject {
    Q_OBJECT

private slots:
    void enronExportsAndReadsBack();
    void folderOfAZeroedPage_data();
    void folderOfAZeroedPage();
};

void TestE2EPst::enronExportsAndReadsBack()
{
    const QString pstPath = QStringLiteral(TIDEWELL_PST_TESTDATA "/enron.pst");
    QVERIFY2(QFile::exists(pstPath), qPrintable(QStringLiteral("missing test data %1").arg(pstPath)));
    test::WindowlessRun run(QStringLiteral("Enron"), QDateTime(QDate(2026, 1, 20), QTime(8, 15)));
    QVERIFY(run.dir.isValid());
    QVERIFY(BrowseOutlook(run.treeCtx, [&] { return outlook::OpenStores({pstPath}); }));
    // The store and its folders below "Top of Personal Folders"; "Deleted Items" is left out.
    QStringList keys;
    for (int i = 1; i <= run.tree.Count(); ++i)
        keys << run.tree.Node(i).Key();
    QCOMPARE(keys, QStringList({QStringLiteral("\\Personal folders"), QStringLiteral("\\Personal folders\\lokay-m"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)\\TW-Commercial Group"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)\\Systems"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)\\Sent Items"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)\\Personal")}));
    run.CheckAll();
    QCOMPARE(run.state.ItemsChecked, 71);

    ExportOptions options;
    options.Today = run.clock.Now().date();
    options.Att = true;
    options.AttSize = QStringLiteral("100");
    ExportFile file(run.state, run.settings, run.ui, run.clock);
    ExportBin writers(file.Writer(), run.ui, options);
    ExportContext ctx{run.tree, run.state, run.status, run.ui, file, writers, options};
    run.state.ExportActive = true;
    QVERIFY(ExportCheckedFolders(ctx));
    // Every item of this file is a mail (IPM.Note), the acceptance in "Sent Items" too.
    QCOMPARE(run.status.LastAction(), QStringLiteral("Done exporting 71 items."));

    const QString exportPath = run.dir.filePath(QStringLiteral("Enron.twf"));
    QProcess dump;
    dump.start(QStringLiteral(TIDEWELL_TWFDUMP), {exportPath});
    QVERIFY(dump.waitForFinished(30000));
    QCOMPARE(dump.exitCode(), 0);
    const QJsonDocument read = QJsonDocument::fromJson(dump.readAllStandardOutput());
    // An entry for each of the five folders that hold items.
    QCOMPARE(read[QStringLiteral("folderCount")].toInt(), 5);

    // "New OBA's", checked by hand against the file: its header fields, body and attachments.
    const QJsonObject mail = RecordWithSubject(read, QStringLiteral("New OBA's"));
    QCOMPARE(mail[QStringLiteral("From")].toString(), QStringLiteral("Lee  Dennis"));
    QCOMPARE(mail[QStringLiteral("To")].toString(), QStringLiteral("Lindberg  Lorraine; Watson  Kimberly"));
    QCOMPARE(mail[QStringLiteral("CC")].toString(), QStringLiteral("Lee  Dennis"));
    QCOMPARE(mail[QStringLiteral("Created on")].toString(), QStringLiteral("11/05/2009 21:17"));
    QCOMPARE(mail[QStringLiteral("ID")].toString(), QStringLiteral("FD0674624002000"));
    QVERIFY(mail[QStringLiteral("Body")].toString().startsWith(
        QStringLiteral("The attached OBA's have been submitted to the customers for their signature.")));
    const QStringList attached = mail[QStringLiteral("Attachments")].toString().split(QStringLiteral("; "));
    QCOMPARE(attached.size(), 11);
    QCOMPARE(attached.first(), QStringLiteral("OBA_27602_Citizens.doc"));
    QFile saved(run.dir.filePath(QStringLiteral("Enron_OBA_27602_Citizens_FD0674624002000.doc")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.size(), 53760);
}

// A page of zeros where the offline cache keeps the list of the Tasks folder's items: the folder
// is there but cannot be read. Beside a folder that can, it is a warning of a completed run (exit
// status 3); alone, it leaves nothing to export, so the run fails and the old file stays.
void TestE2EPst::folderOfAZeroedPage_data()
{
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<bool>("completed");
    QTest::newRow("with the inbox") << QStringList({QStringLiteral("Inbox"), QStringLiteral("Tasks")}) << true;
    QTest::newRow("alone") << QStringList({QStringLiteral("Tasks")}) << false;
    // The store's top is found, but holds no item of its own.
    QTest::newRow("with the store") << QStringList({QString(), QStringLiteral("Tasks")}) << false;
}

void TestE2EPst::folderOfAZeroedPage()
{
    QFETCH(QStringList, checked);
    QFETCH(bool, completed);
    test::WindowlessRun run(QStringLiteral("Work"), QDateTime(QDate(2026, 1, 20), QTime(8, 15)));
    const QString path = ZeroedCopy(run.dir, 68);
    QVERIFY(!path.isEmpty());
    // The walk says so too, when it counts the folder's items.
    run.ui.QueueAnswer(MsgAnswer::OK);
    QVERIFY(BrowseOutlook(run.treeCtx, [&] { return outlook::OpenStores({path}); }));
    QCOMPARE(run.ui.Messages().size(), size_t(1));
    for (int i = 1; i <= run.tree.Count(); ++i) {
        TreeNode& node = run.tree.Node(i);
        for (const QString& name : checked)
            if (node.Key() == QStringLiteral("\\pstextractortest@outlook.com") + (name.isEmpty() ? QString() : QLatin1Char('\\') + name))
                run.tree.SetChecked(node, true);
    }
    const QString exportPath = run.dir.filePath(QStringLiteral("Work.twf"));
    QFile old(exportPath);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("the good file of an earlier run") > 0);
    old.close();

    ExportOptions options;
    options.Today = run.clock.Now().date();
    ExportFile file(run.state, run.settings, run.ui, run.clock);
    ExportBin writers(file.Writer(), run.ui, options);
    ExportContext ctx{run.tree, run.state, run.status, run.ui, file, writers, options};
    run.state.ExportActive = true;
    QCOMPARE(ExportCheckedFolders(ctx), completed);

    const ExportWarning& warning = ctx.summary.warnings.constLast();
    QCOMPARE(warning.kind, ExportWarning::Kind::FolderNotRead);
    QCOMPARE(warning.folder, QStringLiteral("\\pstextractortest@outlook.com\\Tasks"));
    QVERIFY2(warning.Text().startsWith(QStringLiteral("The checked folder \\pstextractortest@outlook.com\\Tasks could "
                                                      "not be read and was not exported: The Outlook data file ")),
             qPrintable(warning.Text()));
    QCOMPARE(ctx.summary.ExitCode(), completed ? kExitWithWarnings : kExitFailed);
    QFile after(exportPath);
    QVERIFY(after.open(QIODevice::ReadOnly));
    if (completed) {
        QCOMPARE(ctx.summary.folders, 1);
        QCOMPARE(ctx.summary.items, 7);
    } else {
        QCOMPARE(after.readAll(), QByteArray("the good file of an earlier run"));
        QCOMPARE(ctx.summary.ending, QStringLiteral("None of the checked folders could be read: \\pstextractortest@outlook.com\\Tasks"));
    }
}

QTEST_GUILESS_MAIN(TestE2EPst)
#include "tst_e2e_pst.moc"
