// The whole export on real files: the sample store read by the directory source, walked into
// the folder tree, every folder checked, exported with the real record writers, and the file
// read back by the built twfdump.

#include "export/ExportCommand.h"
#include "records/modExportBin.h"
#include "sources/pimdir/PimDir.h"
#include "tests/e2e/ExpectedJson.h"
#include "tests/e2e/WindowlessRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace tw;

class TestE2EExport : public QObject {
    Q_OBJECT

private slots:
    void sampleStoreExportsAsExpected();
};

void TestE2EExport::sampleStoreExportsAsExpected()
{
    test::WindowlessRun run(QStringLiteral("Sample"), QDateTime(QDate(2026, 1, 20), QTime(8, 15)));
    QVERIFY(run.dir.isValid());
    QVERIFY(BrowseOutlook(run.treeCtx, [] {
        return pimdir::OpenPimDirStores({QStringLiteral(TIDEWELL_SAMPLE_STORE)});
    }));
    run.CheckAll();
    QCOMPARE(run.state.ItemsChecked, 28);

    ProfileOptions options;
    options.CheckDate = CheckState::Clear;
    options.Att = CheckState::Checked;
    options.AttSize = QStringLiteral("50");
    options.AutoRefresh = CheckState::Checked;
    WindowlessExportHost host(options);
    ExportCommand command(run.treeCtx, run.settings, run.clock, MakeExportBin, host);
    QCOMPARE(command.DoExport(true), ExportResult::Completed);
    // The invitation among the mail and the group among the contacts are counted, not written.
    QCOMPARE(run.status.LastAction(), QStringLiteral("Done exporting 26 items."));

    const QString exportPath = run.dir.filePath(QStringLiteral("Sample.twf"));
    QProcess dump;
    dump.start(QStringLiteral(TIDEWELL_TWFDUMP), {exportPath});
    QVERIFY(dump.waitForFinished(30000));
    QCOMPARE(dump.exitCode(), 0);
    const QByteArray printed = dump.readAllStandardOutput();
    const QJsonDocument actual = test::ReadJson(printed);
    QVERIFY(test::SameReading(printed,
                              test::ExpectedSampleExport(QStringLiteral(TIDEWELL_EXPECTED_JSON),
                                                         QStringLiteral(TIDEWELL_SAMPLE_STORE), run.clock.Now().date()),
                              "sample-store.actual.json"));

    // The two attachments of "Site plan and cost table" lie beside the export file.
    QString id;
    for (const QJsonValue& folder : actual[QStringLiteral("folders")].toArray())
        for (const QJsonValue& record : folder[QStringLiteral("records")].toArray())
            if (record[QStringLiteral("fields")][QStringLiteral("Subject")] == QStringLiteral("Site plan and cost table"))
                id = record[QStringLiteral("fields")][QStringLiteral("ID")].toString();
    QCOMPARE(id.size(), 15);
    QVERIFY(QFile::exists(run.dir.filePath(QStringLiteral("Sample_costs_%1.csv").arg(id))));
    QVERIFY(QFile::exists(run.dir.filePath(QStringLiteral("Sample_site plan_%1.notes.txt").arg(id))));
}

QTEST_GUILESS_MAIN(TestE2EExport)
#include "tst_e2e_export.moc"
