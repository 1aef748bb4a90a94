// The whole export on real files: the sample store read by the directory source, walked into
// the folder tree, every folder checked, exported with the real record writers, and the file
// read back by the built twfdump.

#include "common/Clock.h"
#include "export/ExportCommand.h"
#include "outlook/pimdir/PimDir.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"
#include "tree/FolderTree.h"
#include "tree/FolderWalk.h"
#include "tree/Totals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tw;

namespace {

class NoTotalsView final : public TotalsView {
public:
    void ShowCheckedTotals(const QString&, const QString&) override {}
    void SetBusyPointer(bool) override {}
};

QJsonDocument ReadJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s", qPrintable(error.errorString()));
    return doc;
}

// A plain-text note has no creation time of its own: the source takes the file's birth time (its
// last change where the file system keeps none), which is set when the sample is checked out.
// The expected file names such a value "{created: <path in the store>}".
QByteArray WithCreationTimes(QByteArray expected)
{
    const QDir store(QStringLiteral(TIDEWELL_SAMPLE_STORE));
    for (const char* path : {"Notes/boat-checklist.txt", "Notes/ideas.md"}) {
        const QFileInfo info(store.filePath(QString::fromUtf8(path)));
        const QDateTime created = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
        expected.replace(QByteArray("{created: ") + path + '}',
                         created.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm")).toUtf8());
    }
    return expected;
}

}  // namespace

class TestE2EExport : public QObject {
    Q_OBJECT

private slots:
    void sampleStoreExportsAsExpected();
};

void TestE2EExport::sampleStoreExportsAsExpected()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SettingsStore settings(dir.filePath(QStringLiteral("settings.db")));
    ProgramState state;
    state.ProgramDir = dir.path();
    state.CurrentProfile = QStringLiteral("Sample");
    test::ScriptedUi ui;
    ui.ExpectNoMessages();
    test::RecordingStatus status;
    FolderTree tree;
    const FixedClock clock(QDateTime(QDate(2026, 1, 20), QTime(8, 15)));

    TreeContext treeCtx{tree, state, status, ui};
    QVERIFY(BrowseOutlook(treeCtx, [] {
        return pimdir::OpenPimDirStores({QStringLiteral(TIDEWELL_SAMPLE_STORE)});
    }));
    for (int i = 1; i <= tree.Count(); ++i)
        tree.SetChecked(tree.Node(i), true);
    NoTotalsView totals;
    RefreshTotals(treeCtx, totals);
    QCOMPARE(state.ItemsChecked, 22);

    ProfileOptions options;
    options.CheckDate = CheckState::Clear;
    options.Att = CheckState::Checked;
    options.AttSize = QStringLiteral("50");
    options.AutoRefresh = CheckState::Checked;
    WindowlessExportHost host(options);
    ExportCommand command(treeCtx, settings, clock, MakeExportBin, host);
    QCOMPARE(command.DoExport(true), ExportResult::Completed);
    // The invitation among the mail and the group among the contacts are counted, not written.
    QCOMPARE(status.LastAction(), QStringLiteral("Done exporting 20 items."));

    const QString exportPath = dir.filePath(QStringLiteral("Sample.twf"));
    QProcess dump;
    dump.start(QStringLiteral(TIDEWELL_TWFDUMP), {exportPath});
    QVERIFY(dump.waitForFinished(30000));
    QCOMPARE(dump.exitCode(), 0);
    const QByteArray printed = dump.readAllStandardOutput();
    const QJsonDocument actual = ReadJson(printed);

    QFile expectedFile(QStringLiteral(TIDEWELL_EXPECTED_JSON));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QJsonDocument expected = ReadJson(WithCreationTimes(expectedFile.readAll()));
    QVERIFY(!expected.isNull());
    if (actual != expected) {
        // Kept for a diff with the expected file.
        const QString kept = QDir::current().filePath(QStringLiteral("sample-store.actual.json"));
        QFile out(kept);
        if (out.open(QIODevice::WriteOnly))
            out.write(printed);
        QFAIL(qPrintable(QStringLiteral("twfdump printed another file; see %1").arg(kept)));
    }

    // The two attachments of "Site plan and cost table" lie beside the export file.
    QString id;
    for (const QJsonValue& folder : actual[QStringLiteral("folders")].toArray())
        for (const QJsonValue& record : folder[QStringLiteral("records")].toArray())
            if (record[QStringLiteral("fields")][QStringLiteral("Subject")] == QStringLiteral("Site plan and cost table"))
                id = record[QStringLiteral("fields")][QStringLiteral("ID")].toString();
    QCOMPARE(id.size(), 15);
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Sample_costs_%1.csv").arg(id))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Sample_site plan_%1.notes.txt").arg(id))));
}

QTEST_GUILESS_MAIN(TestE2EExport)
#include "tst_e2e_export.moc"
