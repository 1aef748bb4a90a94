// A run that does not complete says what stopped it, and takes back the attachment files it
// placed beside the export file, never those that stood there before it. With the real record
// writers over an in-memory store whose mails have attachments, and an export file that fills
// up like a full disk, or cannot be written for another reason.

#include "export/ExportRun.h"
#include "export/ExportSummary.h"
#include "format/Encodings.h"
#include "outlook/modOutlook.h"
#include "records/modExportBin.h"
#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "tests/export/ExportFixture.h"
#include "tests/format/FailingDevice.h"
#include "tree/FolderTree.h"

#include <QDir>
#include <QtTest>

using namespace tw;
using outlook::Prop;

namespace {

enum class Failure { None, DiskFull, LongKey, Occupied, Cancel };

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ten mails with an attachment each in the checked Inbox of the store "Personal".
struct FailingRun {
    explicit FailingRun(std::shared_ptr<QByteArray> data = {}, qint64 limit = 0)
        : fx(data ? ExportFile::DeviceFactory(
                 [data, limit](const QString&) { return std::make_unique<test::FailingDevice>(data, limit); })
                  : ExportFile::DeviceFactory()),
          writers(fx.file.Writer(), fx.ui, Options())
    {
        app = std::make_shared<memory::MemoryApplication>();
        auto& store = app->AddStore("Personal");
        fx.state.OutlookApp = app;
        tree.Add({}, QStringLiteral("\\Personal"), QStringLiteral("Personal"), std::nullopt);
        auto& inbox = store.AddFolder("Inbox", ItemKind::Mail);
        tree.SetChecked(tree.Add(QStringLiteral("\\Personal"), QStringLiteral("\\Personal\\Inbox"),
                                 QStringLiteral("Inbox"), ItemKind::Mail),
                        true);
        for (int n = 1; n <= 10; ++n)
            inbox.AddItem("MailItem")
                .Set(Prop::Subject, QStringLiteral("mail %1").arg(n))
                .Set(Prop::EntryID, QStringLiteral("00000000000000%1").arg(n, 2, 10, QLatin1Char('0')))
                .Set(Prop::Body, QString(300, QLatin1Char('b')))
                .AddAttachment(QStringLiteral("scan%1.pdf").arg(n), QByteArray(100, 'p'));
    }

    static ExportOptions Options()
    {
        ExportOptions options;
        options.Att = true;
        options.AttSize = QStringLiteral("100");
        return options;
    }

    QString AttachmentPath(int n) const
    {
        return fx.dir.filePath(
            QStringLiteral("Work_scan%1_0000000000000%2.pdf").arg(n).arg(n, 2, 10, QLatin1Char('0')));
    }

    bool Run()
    {
        ExportContext ctx{tree, fx.state, status, fx.ui, fx.file, writers, Options()};
        const bool done = ExportCheckedFolders(ctx);
        summary = ctx.summary;
        return done;
    }

    test::ExportFixture fx;
    std::shared_ptr<memory::MemoryApplication> app;
    FolderTree tree;
    test::RecordingStatus status;
    ExportBin writers;
    ExportSummary summary;
};

}  // namespace

class TestExportFailure : public QObject {
    Q_OBJECT

private slots:
    void failedRunNamesItsCauseAndTakesBackItsAttachments_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("ending");  // the start of the run's last status
        QTest::newRow("the disk fills up in a record")
            << int(Failure::DiskFull) << QStringLiteral("Export failed: Error in mail item: No space left on device");
        QTest::newRow("a folder key of 256 characters")
            << int(Failure::LongKey)
            << QStringLiteral("Export failed: A text of 256 characters is longer than the 255");
        QTest::newRow("a folder where the file goes")
            << int(Failure::Occupied) << QStringLiteral("Export failed: The export file ");
        QTest::newRow("cancelled") << int(Failure::Cancel) << QStringLiteral("Export interrupted by user.");
    }

    void failedRunNamesItsCauseAndTakesBackItsAttachments()
    {
        QFETCH(int, failure);
        QFETCH(QString, ending);
        const auto data = std::make_shared<QByteArray>();
        FailingRun run(failure == int(Failure::DiskFull) ? data : nullptr, 4000);
        // A file of an earlier run under the name of the third mail's attachment, and an old export.
        QFile earlier(run.AttachmentPath(3));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(100, 'p'));
        earlier.close();
        if (failure == int(Failure::Occupied)) {
            QVERIFY(QDir(run.fx.dir.path()).mkpath(QStringLiteral("Work.twf/kept")));
        } else {
            QFile old(run.fx.Path());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the previous export");
        }
        if (failure == int(Failure::LongKey)) {
            const QString name(256 - QStringLiteral("\\Personal\\").size(), QLatin1Char('k'));
            run.app->Store(1).AddFolder(name, ItemKind::Mail).AddItem("MailItem").Set(Prop::Subject, "x");
            run.tree.SetChecked(run.tree.Add(QStringLiteral("\\Personal"), QStringLiteral("\\Personal\\") + name, name,
                                             ItemKind::Mail),
                                true);
        }
        if (failure == int(Failure::Cancel))
            run.status.onStatus = [&] {
                if (run.status.calls.back().percent.value_or(0) >= 50)
                    run.fx.state.ExportActive = false;
            };

        QVERIFY(!run.Run());
        // Placed some before it failed, unless it failed before the first record.
        QCOMPARE(run.writers.AttachmentsSaved() > 0, failure != int(Failure::LongKey));
        QCOMPARE(run.summary.result, ExportResult::Failed);
        QVERIFY2(run.summary.ending.startsWith(ending), qPrintable(run.summary.ending));
        QCOMPARE(run.status.LastAction(), run.summary.ending);
        run.summary.path = run.fx.Path();
        QVERIFY2(SummaryLine(run.summary).contains(run.summary.ending), qPrintable(SummaryLine(run.summary)));

        // The file that stood there before is all that is left of attachments.
        QStringList attachments = QDir(run.fx.dir.path()).entryList({QStringLiteral("Work_*")}, QDir::Files);
        QCOMPARE(attachments, QStringList{QFileInfo(run.AttachmentPath(3)).fileName()});
        QCOMPARE(ReadFile(run.AttachmentPath(3)), QByteArray(100, 'p'));
        if (failure != int(Failure::Occupied))
            QCOMPARE(ReadFile(run.fx.Path()), QByteArray("the previous export"));
    }

    // A run that completes keeps every attachment file it placed.
    void completedRunKeepsItsAttachments()
    {
        FailingRun run;
        QVERIFY(run.Run());
        for (int n = 1; n <= 10; ++n)
            QVERIFY2(QFile::exists(run.AttachmentPath(n)), qPrintable(run.AttachmentPath(n)));
    }
};

QTEST_GUILESS_MAIN(TestExportFailure)
#include "tst_exportfailure.moc"
