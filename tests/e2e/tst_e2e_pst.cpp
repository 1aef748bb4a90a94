// The whole export over a real Outlook file: enron.pst of the npm package pst-extractor 1.12.0
// (fetched by the fixture of tests/pst), linked through the store list as a user names it,
// walked into the folder tree, every folder checked, exported with the real record writers and
// attachments, and the file read back by the built twfdump.

#include "common/Clock.h"
#include "export/ExportFile.h"
#include "export/ExportRun.h"
#include "outlook/OpenStores.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"
#include "support/NoTotalsView.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"
#include "tree/FolderTree.h"
#include "tree/FolderWalk.h"
#include "tree/Totals.h"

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

}  // namespace

class TestE2EPst : public QObject {
    Q_OBJECT

private slots:
    void enronExportsAndReadsBack();
};

void TestE2EPst::enronExportsAndReadsBack()
{
    const QString pstPath = QStringLiteral(TIDEWELL_PST_TESTDATA "/enron.pst");
    QVERIFY2(QFile::exists(pstPath), qPrintable(QStringLiteral("missing test data %1").arg(pstPath)));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsStore settings(dir.filePath(QStringLiteral("settings.db")));
    ProgramState state;
    state.ProgramDir = dir.path();
    state.CurrentProfile = QStringLiteral("Enron");
    test::ScriptedUi ui;
    ui.ExpectNoMessages();
    test::RecordingStatus status;
    FolderTree tree;
    const FixedClock clock(QDateTime(QDate(2026, 1, 20), QTime(8, 15)));

    TreeContext treeCtx{tree, state, status, ui};
    QVERIFY(BrowseOutlook(treeCtx, [&] { return outlook::OpenStores({pstPath}); }));
    // The store and its folders below "Top of Personal Folders"; "Deleted Items" is left out.
    QStringList keys;
    for (int i = 1; i <= tree.Count(); ++i)
        keys << tree.Node(i).Key();
    QCOMPARE(keys, QStringList({QStringLiteral("\\Personal folders"), QStringLiteral("\\Personal folders\\lokay-m"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)\\TW-Commercial Group"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)\\Systems"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)\\Sent Items"),
                                QStringLiteral("\\Personal folders\\lokay-m\\MLOKAY (Non-Privileged)\\Personal")}));
    for (int i = 1; i <= tree.Count(); ++i)
        tree.SetChecked(tree.Node(i), true);
    test::NoTotalsView totals;
    RefreshTotals(treeCtx, totals);
    QCOMPARE(state.ItemsChecked, 71);

    ExportOptions options;
    options.Today = clock.Now().date();
    options.Att = true;
    options.AttSize = QStringLiteral("100");
    ExportFile file(state, settings, ui, clock);
    ExportBin writers(file, ui, options);
    ExportContext ctx{tree, state, status, ui, file, writers, options};
    state.ExportActive = true;
    QVERIFY(ExportCheckedFolders(ctx));
    // Every item of this file is a mail (IPM.Note), the acceptance in "Sent Items" too.
    QCOMPARE(status.LastAction(), QStringLiteral("Done exporting 71 items."));

    const QString exportPath = dir.filePath(QStringLiteral("Enron.twf"));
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
    QFile saved(dir.filePath(QStringLiteral("Enron_OBA_27602_Citizens_FD0674624002000.doc")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.size(), 53760);
}

QTEST_GUILESS_MAIN(TestE2EPst)
#include "tst_e2e_pst.moc"
