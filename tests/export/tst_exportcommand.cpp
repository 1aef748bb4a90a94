// The export command: reminder, file dialog, overwrite question, the profile's output keys, the
// window's lock and busy window, the result message, /close and the silent form. Over a real
// settings file, the memory source and the real record writers; the window is a host that
// records what it is asked to do.

#include "common/Clock.h"
#include "export/ExportCommand.h"
#include "export/ExportConsole.h"
#include "records/modExportBin.h"
#include "settings/Keys.h"
#include "settings/SettingsStore.h"
#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"
#include "tests/format/FailingDevice.h"
#include "tree/FolderTree.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace tw;
using tw::test::ScriptedUi;

namespace {

class RecordingHost final : public ExportHost {
public:
    ProfileOptions CurrentOptions() const override { return options; }
    void SetMainCaption() override { calls << QStringLiteral("caption"); }
    void LockForExport() override { calls << QStringLiteral("lock"); }
    void UnlockAfterExport() override { calls << QStringLiteral("unlock"); }
    void ShowBusy() override { calls << QStringLiteral("busy"); }
    void CloseBusy() override { calls << QStringLiteral("close busy"); }
    void HideSplash() override { calls << QStringLiteral("hide splash"); }
    void CloseMainWindow() override { calls << QStringLiteral("close window"); }
    void ShowCheckedTotals(const QString& folders, const QString& items) override
    {
        calls << QStringLiteral("totals ") + folders + QLatin1Char('/') + items;
    }
    void SetBusyPointer(bool) override {}

    ProfileOptions options;
    QStringList calls;
};

void WriteBytes(const QString& path, int size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

}  // namespace

class TestExportCommand : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SettingsStore> store_;
    FolderTree tree_;
    ProgramState state_;
    test::RecordingStatus status_;
    std::unique_ptr<ScriptedUi> ui_;
    RecordingHost host_;
    FixedClock clock_{QDateTime(QDate(2026, 1, 20), QTime(8, 15))};
    std::unique_ptr<TreeContext> treeCtx_;
    std::unique_ptr<ExportCommand> command_;

    QString Dir() const { return dir_->path(); }
    QString Read(const QString& key) const { return store_->ReadSetting(QStringLiteral("Profile_Work"), key); }
    QString Out(const QString& name) const { return Dir() + QStringLiteral("/out/") + name; }

    // The checked inbox holds only a mail of a year ago, which the filter of two months (61
    // days) leaves out; a second checked folder is in the tree but no longer in the store.
    void LeaveOutEverything()
    {
        auto app = std::make_shared<memory::MemoryApplication>();
        app->AddStore("S").AddFolder("Inbox").AddItem("MailItem").Set(outlook::Prop::ReceivedTime,
                                                                         QDateTime(QDate(2025, 1, 20), QTime(9, 0)));
        state_.OutlookApp = app;
        tree_.SetChecked(*tree_.Find(QStringLiteral("\\S\\Inbox")), true);
        tree_.AddFolder(QStringLiteral("\\S\\Gone"), QStringLiteral("MAIL"), true);
        host_.options.CheckDate = CheckState::Checked;
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir(Dir()).mkpath(QStringLiteral("out")));
        store_ = std::make_unique<SettingsStore>(dir_->filePath(QStringLiteral("settings.db")));
        tree_.Clear();
        state_ = ProgramState();
        state_.ProgramDir = Dir();
        state_.CurrentProfile = QStringLiteral("Work");
        // One mail folder in the tree, not checked: every export is the 810-byte empty file.
        auto app = std::make_shared<memory::MemoryApplication>();
        app->AddStore("S").AddFolder("Inbox").AddItem("MailItem");
        state_.OutlookApp = app;
        tree_.AddFolder(QStringLiteral("\\S\\Inbox"), QStringLiteral("MAIL"), false);
        status_.calls.clear();
        ui_ = std::make_unique<ScriptedUi>();
        host_.calls.clear();
        host_.options = ProfileOptions();
        host_.options.Periods = QStringLiteral("2");
        host_.options.PeriodType = QStringLiteral("months");
        host_.options.AttSize = QStringLiteral("50");
        host_.options.AutoRefresh = CheckState::Checked;
        treeCtx_ = std::make_unique<TreeContext>(TreeContext{tree_, state_, status_, *ui_});
        command_ = std::make_unique<ExportCommand>(*treeCtx_, *store_, clock_, MakeExportBin, host_);
    }

    // The reminder comes once, on the button only, and is marked as shown before the export,
    // also when the user then cancels the file dialog.
    void reminderOnlyOnce()
    {
        ui_->QueueSaveChoice(std::nullopt);
        QCOMPARE(command_->ExportButton(), ExportResult::NotRun);
        QCOMPARE(ui_->Messages().size(), std::size_t{1});
        const ScriptedUi::Message& reminder = ui_->Messages().front();
        QCOMPARE(reminder.text, QStringLiteral("Warning: if you have 'MS-Outlook E-mail security' enabled,\r\n"
                                               "you'll have to enter 'Yes' and choose a reasonable timeout \r\n"
                                               "in Outlook's popping-up dialogbox."));
        QCOMPARE(reminder.icon, MsgIcon::Information);
        QCOMPARE(reminder.title, QStringLiteral("Outlook Warning"));
        QCOMPARE(store_->ReadSetting(QStringLiteral("Settings"), QStringLiteral("Outlook_Security_Warning")),
                 QStringLiteral("0"));
        QCOMPARE(host_.calls, QStringList{QStringLiteral("hide splash")});

        ui_->QueueSaveChoice(std::nullopt);
        QCOMPARE(command_->ExportButton(), ExportResult::NotRun);
        QCOMPARE(ui_->Messages().size(), std::size_t{1});
        QCOMPARE(ui_->SaveRequests().size(), std::size_t{2});
    }

    void menuNeverReminds()
    {
        ui_->QueueSaveChoice(std::nullopt);
        QCOMPARE(command_->DoExport(), ExportResult::NotRun);
        QVERIFY(ui_->Messages().empty());
        QCOMPARE(store_->ReadSetting(QStringLiteral("Settings"), QStringLiteral("Outlook_Security_Warning"),
                                     QStringLiteral("unset")),
                 QStringLiteral("unset"));
    }

    // The dialog opens on the profile's folder and name; a cancel changes nothing but the saved
    // profile.
    void dialogStartsFromTheProfile_data()
    {
        QTest::addColumn<QStringList>("stored");  // key=value
        QTest::addColumn<QString>("folder");      // relative to the program folder when not absolute
        QTest::addColumn<QString>("name");
        QTest::newRow("defaults") << QStringList() << QStringLiteral("/") << QStringLiteral("Work");
        QTest::newRow("empty values") << QStringList{QStringLiteral("SyncPath="), QStringLiteral("OutputName=")}
                                      << QStringLiteral("/") << QStringLiteral("Work");
        QTest::newRow("folder without its separator")
            << QStringList{QStringLiteral("SyncPath=/media/hand"), QStringLiteral("OutputName=Pocket")}
            << QStringLiteral("/media/hand/") << QStringLiteral("Pocket");
    }
    void dialogStartsFromTheProfile()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        for (const QString& pair : stored)
            store_->WriteSetting(QStringLiteral("Profile_Work"), pair.section(QLatin1Char('='), 0, 0),
                                 pair.section(QLatin1Char('='), 1));
        ui_->QueueSaveChoice(std::nullopt);
        QCOMPARE(command_->DoExport(), ExportResult::NotRun);
        QCOMPARE(ui_->SaveRequests().size(), std::size_t{1});
        const SaveFileRequest& request = ui_->SaveRequests().front();
        QCOMPARE(request.title, QStringLiteral("Export to..."));
        QCOMPARE(request.filter, QStringLiteral("Tidewell (*.twf)|*.twf"));
        QCOMPARE(request.initialDir, folder.startsWith(QLatin1String("/media")) ? folder : Dir() + folder);
        QCOMPARE(request.fileName, name);
        // Neither value is written back by the dialog's start; the profile itself was saved.
        for (const QString& pair : stored)
            QCOMPARE(Read(pair.section(QLatin1Char('='), 0, 0)), pair.section(QLatin1Char('='), 1));
        QCOMPARE(Read(QStringLiteral("Periods")), QStringLiteral("2"));
        QVERIFY(host_.calls.isEmpty());
        QVERIFY(state_.ExportActive);
    }

    // What the user chooses becomes the profile's output name and folder before the run.
    void chosenFile_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("answer");  // to the overwrite question
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("written");  // empty: nothing exported
        QTest::newRow("two dots") << QStringLiteral("Hand.held.twf") << false << -1 << QString()
                                  << QStringLiteral("Hand.twf");
        QTest::newRow("without extension, existing") << QStringLiteral("Pocket") << true << int(MsgAnswer::OK)
                                                     << QStringLiteral("The file 'Pocket' already exists. Overwrite?")
                                                     << QStringLiteral("Pocket.twf");
        QTest::newRow("existing, not overwritten") << QStringLiteral("Work.twf") << true << int(MsgAnswer::Cancel)
                                                   << QStringLiteral("The file 'Work.twf' already exists. Overwrite?")
                                                   << QString();
    }
    void chosenFile()
    {
        QFETCH(QString, title);
        QFETCH(bool, exists);
        QFETCH(int, answer);
        QFETCH(QString, question);
        QFETCH(QString, written);
        if (exists)
            WriteBytes(Out(title), 3);
        ui_->QueueSaveChoice(SaveFileChoice{Out(title), title});
        if (answer >= 0)
            ui_->QueueAnswer(static_cast<MsgAnswer>(answer));
        const ExportResult result = command_->DoExport();
        QStringList texts = ui_->MessageTexts();
        if (!question.isEmpty()) {
            QCOMPARE(texts.value(0), question);
            QCOMPARE(ui_->Messages().front().icon, MsgIcon::Question);
            QCOMPARE(ui_->Messages().front().buttons, MsgButtons::OKCancel);
            QCOMPARE(ui_->Messages().front().title, QStringLiteral("Export to..."));
        }
        if (written.isEmpty()) {
            QCOMPARE(result, ExportResult::NotRun);
            QCOMPARE(Read(QStringLiteral("OutputName")), QString());
            QCOMPARE(QFileInfo(Out(title)).size(), 3);
            return;
        }
        QCOMPARE(result, ExportResult::Completed);
        QCOMPARE(Read(QStringLiteral("OutputName")), written.left(written.size() - 4));
        QCOMPARE(Read(QStringLiteral("SyncPath")), Dir() + QStringLiteral("/out/"));
        QCOMPARE(QFileInfo(Out(written)).size(), 810);
        // The message names the name chosen in the dialog and the size of the file written.
        QCOMPARE(texts.last(), QStringLiteral("Export was succesfull!\r\n\r\nFile was written to:\r\n") + Out(title) +
                                   QStringLiteral("'\r\n\r\nIt's size: 1 Kb."));
        QCOMPARE(ui_->Messages().back().title, QStringLiteral("Ready"));
        QCOMPARE(ui_->Messages().back().icon, MsgIcon::Information);
    }

    // Sizes in Kb rounded half to even; the attachments' line only when they round above 0. What
    // the period filter left out and the warnings follow, after an empty line.
    void report_data()
    {
        QTest::addColumn<qint64>("file");
        QTest::addColumn<qint64>("attachments");
        QTest::addColumn<qint64>("leftOut");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("tail");
        QTest::newRow("810 bytes, none") << qint64(810) << qint64(0) << qint64(0) << QStringList()
                                         << QStringLiteral("It's size: 1 Kb.");
        QTest::newRow("512 bytes of attachments round to 0")
            << qint64(810) << qint64(512) << qint64(0) << QStringList() << QStringLiteral("It's size: 1 Kb.");
        QTest::newRow("a half rounds to even") << qint64(2560) << qint64(1536) << qint64(0) << QStringList()
                                               << QStringLiteral("Tidewell filesize: 2 Kb.\r\nAttachments: 2 Kb.");
        QTest::newRow("large") << qint64(3) * 1024 * 1024 * 1024 << qint64(1025) << qint64(0) << QStringList()
                               << QStringLiteral("Tidewell filesize: 3145728 Kb.\r\nAttachments: 1 Kb.");
        QTest::newRow("one item left out") << qint64(810) << qint64(0) << qint64(1) << QStringList()
                                           << QStringLiteral("It's size: 1 Kb.\r\n\r\nThe period filter left out 1 "
                                                             "item: only items from the last 14 days are exported.");
        QTest::newRow("left out and folders missing")
            << qint64(810) << qint64(2048) << qint64(40) << QStringList{QStringLiteral("\\S\\A"), QStringLiteral("\\S\\B")}
            << QStringLiteral("Tidewell filesize: 1 Kb.\r\nAttachments: 2 Kb.\r\n\r\n"
                              "The period filter left out 40 items: only items from the last 14 days are exported.\r\n"
                              "2 warnings:\r\n"
                              "The checked folder \\S\\A no longer exists and was not exported.\r\n"
                              "The checked folder \\S\\B no longer exists and was not exported.");
    }
    void report()
    {
        QFETCH(qint64, file);
        QFETCH(qint64, attachments);
        QFETCH(qint64, leftOut);
        QFETCH(QStringList, missing);
        QFETCH(QString, tail);
        ExportSummary summary;
        summary.fileBytes = file;
        summary.attachmentBytes = attachments;
        summary.leftOutByPeriod = leftOut;
        summary.periodDays = 14;
        for (const QString& folder : missing)
            summary.warnings << ExportWarning{ExportWarning::Kind::FolderNotFound, folder};
        QCOMPARE(ExportReport(QStringLiteral("/d/Work.twf"), summary),
                 QStringLiteral("Export was succesfull!\r\n\r\nFile was written to:\r\n/d/Work.twf'\r\n\r\n") + tail);
    }

    // Items the handheld has no record for (an invitation among mail) are said, not lost in silence.
    void reportNamesItemsOfAnotherKind()
    {
        ExportSummary summary;
        summary.fileBytes = 810;
        summary.items = 3;
        summary.leftOutByKind = 2;
        summary.leftOutByPeriod = 4;
        summary.periodDays = 14;
        summary.result = ExportResult::Completed;
        summary.path = QStringLiteral("/d/Work.twf");
        QCOMPARE(ExportReport(QStringLiteral("/d/Work.twf"), summary),
                 QStringLiteral(
                     "Export was succesfull!\r\n\r\nFile was written to:\r\n/d/Work.twf'\r\n\r\n"
                     "It's size: 1 Kb.\r\n\r\nThe period filter left out 4 items: only items from the last 14 days "
                     "are exported.\r\nLeft out 2 items of another kind than the folder's (a "
                     "meeting request among mail, a distribution list among contacts): the handheld has no "
                     "record for them."));
        QCOMPARE(SummaryLine(summary), QStringLiteral("tidewell: wrote /d/Work.twf: 0 folders, 3 items (4 left out by "
                                                      "the period filter of 14 days; 2 of another kind "
                                                      "left out), 1 Kb, "
                                                      "0 attachments saved, 0 warnings"));
    }

    // An export that wrote no item says why: the filter of a new profile can leave out all.
    void resultMessageTellsWhatWasLeftOut()
    {
        LeaveOutEverything();
        ui_->QueueSaveChoice(SaveFileChoice{Out(QStringLiteral("Work.twf")), QStringLiteral("Work.twf")});
        QCOMPARE(command_->DoExport(), ExportResult::Completed);
        QCOMPARE(status_.LastAction(), QStringLiteral("Done exporting 0 items."));
        QCOMPARE(ui_->MessageTexts().last(),
                 QStringLiteral("Export was succesfull!\r\n\r\nFile was written to:\r\n") + Out(QStringLiteral("Work.twf")) +
                     QStringLiteral("'\r\n\r\nIt's size: 1 Kb.\r\n\r\n"
                                    "The period filter left out 1 item: only items from the last 61 days are exported.\r\n"
                                    "1 warning:\r\n"
                                    "The checked folder \\S\\Gone no longer exists and was not exported."));
        QCOMPARE(ui_->Messages().back().title, QStringLiteral("Ready"));
        QCOMPARE(command_->Summary().warnings.size(), 1);
    }

    // An export without its message ends with one summary line (after its warnings) where it
    // reports: the file and its size, or the failure and what became of the old file. Not a
    // terminal: no progress lines.
    void unattendedSummary_data()
    {
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("expected");  // %1: the export path
        const QString warning =
            QStringLiteral("tidewell: warning: The checked folder \\S\\Gone no longer exists and was not exported.\n");
        QTest::newRow("written") << true << false
                                 << warning + QStringLiteral("tidewell: wrote %1: 0 folders, 0 items (1 left out by the "
                                                             "period filter of 61 days), 1 Kb, 0 attachments saved, 1 warning\n");
        QTest::newRow("failed, old file kept")
            << true << true << QStringLiteral("tidewell: export failed (Couldn't open file...); the previous %1 was kept\n");
        QTest::newRow("failed, no old file")
            << false << true << QStringLiteral("tidewell: export failed (Couldn't open file...); no file was written to %1\n");
    }
    void unattendedSummary()
    {
        QFETCH(bool, oldFile);
        QFETCH(bool, fails);
        QFETCH(QString, expected);
        LeaveOutEverything();
        const QString path = Dir() + QStringLiteral("/Work.twf");
        if (oldFile)
            WriteBytes(path, 3);
        ExportFile::DeviceFactory devices;
        if (fails) {
            // The disk is full before the header is out.
            devices = [](const QString&) { return std::make_unique<test::FailingDevice>(std::make_shared<QByteArray>(), 10); };
        }
        ExportCommand command(*treeCtx_, *store_, clock_, MakeExportBin, host_, devices);
        QBuffer errors;
        QVERIFY(errors.open(QIODevice::WriteOnly));
        ExportConsole console(errors, false, clock_);
        command.ReportTo(&console);
        state_.CloseAfterExport = true;

        const ExportResult result = command.DoExport(false);
        QCOMPARE(result, fails ? ExportResult::Failed : ExportResult::Completed);
        // The file was written with a warning (the folder that is gone).
        QCOMPARE(command.Summary().ExitCode(), fails ? 1 : 3);
        QCOMPARE(QString::fromLocal8Bit(errors.data()), expected.arg(path));
        const qint64 size = !fails ? 810 : oldFile ? 3 : -1;  // -1: no file
        QCOMPARE(QFileInfo::exists(path) ? QFileInfo(path).size() : qint64(-1), size);
    }

    // Files beside the export whose names begin with its name and "_": ordinary files only, the
    // name compared as text.
    void attachmentsSize()
    {
        const QString out = Dir() + QStringLiteral("/out/");
        WriteBytes(out + QStringLiteral("W*rk_a.csv"), 100);
        WriteBytes(out + QStringLiteral("W*rk_b"), 20);
        WriteBytes(out + QStringLiteral("W*rk.twf"), 810);
        WriteBytes(out + QStringLiteral("Work_c.txt"), 4000);  // would match the pattern W*rk_*
        WriteBytes(out + QStringLiteral("W*rkx_d.txt"), 4000);
        WriteBytes(out + QStringLiteral(".W*rk_e.txt"), 4000);  // hidden
        QVERIFY(QDir(out).mkdir(QStringLiteral("W*rk_dir")));
        QVERIFY(QFile::link(out + QStringLiteral("Work_c.txt"), out + QStringLiteral("W*rk_link")));
        QCOMPARE(AttachmentsSize(out + QStringLiteral("W*rk.twf")), qint64(120));
        QCOMPARE(AttachmentsSize(out + QStringLiteral("Work.twf")), qint64(4000));
        QCOMPARE(AttachmentsSize(out + QStringLiteral("nodot")), qint64(0));
        QCOMPARE(AttachmentsSize(QString()), qint64(0));
    }

    // The window is locked for the run, the busy window shown, and the totals recounted first
    // when "auto" is off, so that the run's percentage has its base.
    void lockBusyAndTotals_data()
    {
        QTest::addColumn<bool>("autoRefresh");
        QTest::newRow("auto on") << true;
        QTest::newRow("auto off") << false;
    }
    void lockBusyAndTotals()
    {
        QFETCH(bool, autoRefresh);
        host_.options.AutoRefresh = autoRefresh ? CheckState::Checked : CheckState::Clear;
        tree_.SetChecked(*tree_.Find(QStringLiteral("\\S\\Inbox")), true);
        state_.ItemsChecked = 0;
        QCOMPARE(command_->DoExport(true), ExportResult::Completed);
        QStringList expected{QStringLiteral("caption"), QStringLiteral("lock"), QStringLiteral("busy")};
        if (!autoRefresh)
            expected << QStringLiteral("totals 1/1");
        expected << QStringLiteral("close busy") << QStringLiteral("unlock");
        QCOMPARE(host_.calls, expected);
        QCOMPARE(state_.ItemsChecked, autoRefresh ? 0 : 1);
        QCOMPARE(status_.LastAction(), QStringLiteral("Done exporting 1 items."));
        QVERIFY(ui_->Messages().empty());
        QVERIFY(QFile::exists(Dir() + QStringLiteral("/Work.twf")));
    }

    // With /close: no dialog, no message, and the window closes whatever the result.
    void closeAfterExport_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<int>("result");
        QTest::newRow("completed") << true << int(ExportResult::Completed);
        QTest::newRow("failed") << false << int(ExportResult::Failed);
    }
    void closeAfterExport()
    {
        QFETCH(bool, writable);
        QFETCH(int, result);
        state_.CloseAfterExport = true;
        if (!writable)
            store_->WriteSetting(QStringLiteral("Profile_Work"), QStringLiteral("SyncPath"), QStringLiteral("/proc/"));
        QCOMPARE(int(command_->DoExport(false)), result);
        QVERIFY(ui_->SaveRequests().empty());
        for (const QString& text : ui_->MessageTexts())
            QVERIFY2(!text.startsWith(QLatin1String("Export was")), qPrintable(text));
        QCOMPARE(host_.calls.last(), QStringLiteral("close window"));
        QCOMPARE(host_.calls.count(QStringLiteral("close window")), 1);
    }

    // A failed run: the window unlocked, then the failure message; silent, no message at all.
    void failure_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("from the menu") << false;
        QTest::newRow("silent") << true;
    }
    void failure()
    {
        QFETCH(bool, silent);
        store_->WriteSetting(QStringLiteral("Profile_Work"), QStringLiteral("SyncPath"), QStringLiteral("/proc/"));
        if (!silent)
            ui_->QueueSaveChoice(SaveFileChoice{QStringLiteral("/proc/Work.twf"), QStringLiteral("Work.twf")});
        QCOMPARE(command_->DoExport(silent), ExportResult::Failed);
        QCOMPARE(host_.calls.mid(host_.calls.size() - 2),
                 (QStringList{QStringLiteral("close busy"), QStringLiteral("unlock")}));
        QCOMPARE(ui_->MessageTexts().contains(
                     QStringLiteral("Export was NOT succesfull\r\n\r\nCouldn't open file...\r\nNo file was written.")),
                 !silent);
        if (!silent) {
            QCOMPARE(ui_->Messages().back().icon, MsgIcon::Exclamation);
            QCOMPARE(ui_->Messages().back().title, QStringLiteral("Failed"));
        }
        QCOMPARE(status_.LastAction(), QStringLiteral("Couldn't open file..."));
    }

    // Without a profile there is no name to write under: the command says so and writes nothing.
    void noProfile()
    {
        state_.CurrentProfile.clear();
        state_.CloseAfterExport = true;
        QCOMPARE(command_->DoExport(true), ExportResult::Failed);
        QCOMPARE(ui_->MessageTexts(), QStringList{QStringLiteral("No profile available, please specify one first.")});
        QVERIFY(!QFile::exists(Dir() + QStringLiteral("/.twf")));
        QCOMPARE(host_.calls, QStringList{QStringLiteral("close window")});
    }

    // The options that reach the run: a grey box filters (it is not clear) but sends no
    // attachments (it is not checked).
    void runOptions()
    {
        ProfileOptions options;
        options.CheckDate = CheckState::Grey;
        options.Att = CheckState::Grey;
        options.Periods = QStringLiteral("3");
        options.PeriodType = QStringLiteral("weeks");
        options.AttSize = QStringLiteral("100");
        const ExportOptions run = RunOptions(options, QDate(2026, 1, 20));
        QVERIFY(run.CheckDate);
        QVERIFY(!run.Att);
        QCOMPARE(run.Periods, QStringLiteral("3"));
        QCOMPARE(run.PeriodType, QStringLiteral("weeks"));
        QCOMPARE(run.AttSize, QStringLiteral("100"));
        QCOMPARE(run.Today, QDate(2026, 1, 20));
    }
};

QTEST_GUILESS_MAIN(TestExportCommand)
#include "tst_exportcommand.moc"
