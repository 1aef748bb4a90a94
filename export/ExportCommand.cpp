#include "export/ExportCommand.h"

#include "export/ExportConsole.h"
#include "export/ExportRun.h"
#include "settings/Keys.h"
#include "settings/SettingsStore.h"
#include "tree/FolderTree.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace tw {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

ExportOptions RunOptions(const ProfileOptions& options, const QDate& today)
{
    ExportOptions run;
    // Only a clear box switches the filter off; attachments go along only when it is checked.
    run.CheckDate = options.CheckDate != CheckState::Clear;
    run.Periods = options.Periods;
    run.PeriodType = options.PeriodType;
    // The day is passed in once, so a run that goes on past midnight keeps testing its period
    // against the same day.
    run.Today = today;
    run.Att = options.Att == CheckState::Checked;
    run.AttSize = options.AttSize;
    return run;
}

// For "/out/Work.twf" the stem is "/out/Work" and the prefix "Work_": "Work_a.pdf" beside it
// counts, "Workshop.pdf" does not.
qint64 AttachmentsSize(const QString& exportPath)
{
    const int dot = exportPath.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return 0;
    const QFileInfo stem(exportPath.left(dot));
    const QString prefix = stem.fileName() + QLatin1Char('_');
    // The name is compared as text, not used as a pattern, so that a profile named "a*" or "[x]"
    // cannot take in other files.
    qint64 total = 0;
    const QDir folder = stem.dir();
    // Symbolic links are left out, so a link's target does not add to the total.
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        if (file.fileName().startsWith(prefix))
            total += file.size();
    }
    return total;
}

// The tree, store, clock and host are kept as references and must outlive the command.
ExportCommand::ExportCommand(TreeContext& tree, SettingsStore& store, const Clock& clock,
                             RecordWritersFactory writers, ExportHost& host, ExportFile::DeviceFactory devices)
    : tree_(tree), store_(store), clock_(clock), writers_(std::move(writers)), host_(host), devices_(std::move(devices))
{
}

ExportResult ExportCommand::ExportButton()
{
    host_.HideSplash();
    const QString due = keys::ReadKey(store_, keys::SectionSettings, keys::OutlookSecurityWarning);
    // A stored text that cannot be read as a truth value counts as false, so no reminder appears.
    if (ReadTruthValue(due).value_or(false)) {
        // Marked as shown before it shows, so that it comes once even if the export is cancelled.
        store_.WriteSetting(keys::SectionSettings, keys::OutlookSecurityWarning.name, keys::Unchecked);
        tree_.ui.MsgBox(QStringLiteral("Warning: if you have 'MS-Outlook E-mail security' enabled,") + kCrLf +
                            QStringLiteral("you'll have to enter 'Yes' and choose a reasonable timeout ") + kCrLf +
                            QStringLiteral("in Outlook's popping-up dialogbox."),
                        MsgButtons::OK, MsgIcon::Information, QStringLiteral("Outlook Warning"));
    }
    return DoExport(false);
}

std::optional<SaveFileChoice> ExportCommand::ChooseExportFile()
{
    const QString section = keys::ProfileSection(tree_.state.CurrentProfile);
    const QString name = ProfileExportName(store_, tree_.state);
    const QString folder = ProfileExportFolder(store_, tree_.state);

    const auto chosen = tree_.ui.SaveFileDialog(
        {QStringLiteral("Export to..."), QStringLiteral("Tidewell (*.twf)|*.twf"), folder, name});
    if (!chosen || chosen->fullName.isEmpty() || chosen->fileTitle.isEmpty())
        return std::nullopt;
    if (QFileInfo::exists(chosen->fullName)
        && tree_.ui.MsgBox(QStringLiteral("The file '") + chosen->fileTitle + QStringLiteral("' already exists. Overwrite?"),
                           MsgButtons::OKCancel, MsgIcon::Question, QStringLiteral("Export to..."))
               != MsgAnswer::OK)
        return std::nullopt;

    // "Name.Part.twf" is exported as "Name.twf" in the chosen folder.
    const int dot = chosen->fileTitle.indexOf(QLatin1Char('.'));
    store_.WriteSetting(section, keys::OutputName, dot < 0 ? chosen->fileTitle : chosen->fileTitle.left(dot));
    store_.WriteSetting(section, keys::SyncPath,
                        chosen->fullName.left(chosen->fullName.size() - chosen->fileTitle.size()));
    return chosen;
}

void ExportCommand::ReportResult(const SaveFileChoice& chosen)
{
    if (summary_.result == ExportResult::Completed) {
        tree_.ui.MsgBoxWithDetails(ExportReport(chosen.fullName, summary_), WarningDetails(summary_),
                                   MsgButtons::OK, MsgIcon::Information, QStringLiteral("Ready"));
    } else {
        tree_.ui.MsgBox(FailureReport(summary_), MsgButtons::OK, MsgIcon::Exclamation, QStringLiteral("Failed"));
    }
}

ExportResult ExportCommand::DoExport(bool silent)
{
    ProgramState& state = tree_.state;
    // Must be set before the run starts: both passes stop as soon as they find it false.
    state.ExportActive = true;
    const ProfileOptions options = host_.CurrentOptions();
    SaveProfile(store_, state.CurrentProfile, options, tree_.tree, tree_.status, host_);
    const bool quiet = silent || state.CloseAfterExport;
    // Clears what an earlier export left. Failed is the starting value, so the branch without a
    // profile needs no result of its own.
    summary_ = ExportSummary();
    summary_.result = ExportResult::Failed;
    if (state.CurrentProfile.isEmpty()) {
        // Without a profile there is no file name to write to (it would be a bare ".twf").
        tree_.ui.MsgBox(QStringLiteral("No profile available, please specify one first."), MsgButtons::OK,
                        MsgIcon::Critical, QStringLiteral("Error"));
    } else {
        summary_.result = ChooseAndExport(options, quiet);
    }
    // Nobody sees a message after a quiet export: its summary goes to the console instead.
    if (quiet && console_)
        console_->Finish(summary_);
    // Comes last, after the console has its summary. The result is still read from this object
    // afterwards, so the host must not destroy the command within the call.
    if (state.CloseAfterExport)
        host_.CloseMainWindow();
    return summary_.result;
}

ExportResult ExportCommand::ChooseAndExport(const ProfileOptions& options, bool quiet)
{
    bool locked = false;
    try {
        std::optional<SaveFileChoice> chosen;
        if (!quiet) {
            chosen = ChooseExportFile();
            if (!chosen) {
                // The profile was saved before the question; its status is over.
                tree_.status.ShowStatus(QStringLiteral("Ready"));
                return ExportResult::NotRun;
            }
        }
        host_.SetMainCaption();
        host_.LockForExport();
        locked = true;
        host_.ShowBusy();

        const ExportResult result = RunExport(options, quiet);

        host_.CloseBusy();
        host_.UnlockAfterExport();
        locked = false;
        // A close asked for during the run (the close box, a signal) ends the program; nobody
        // waits for its result.
        if (!quiet && !tree_.state.CloseRequested)
            ReportResult(*chosen);
        return result;
    } catch (const std::exception&) {
        // A failure around the run ends the command without a message; the window is usable again.
        host_.CloseBusy();
        if (locked)
            host_.UnlockAfterExport();
        return ExportResult::Failed;
    }
}

ExportResult ExportCommand::RunExport(const ProfileOptions& options, bool quiet)
{
    ExportFile file(tree_.state, store_, tree_.ui, clock_, devices_);
    const ExportOptions run = RunOptions(options, clock_.Now().date());
    const std::unique_ptr<RecordWriters> writers = writers_(file.Writer(), tree_.ui, run);
    ExportContext ctx{tree_.tree, tree_.state, tree_.status, tree_.ui, file, *writers, run};
    if (quiet)
        ctx.progress = console_;
    ctx.workers = workers_;
    // Read at every run, so that the settings dialog's choice takes effect on the next one.
    if (!cacheFolder_.isEmpty() && keys::ReadKey(store_, keys::SectionSettings, keys::ItemCache) == keys::Checked)
        ctx.cache = ItemCacheSetup{true, cacheFolder_, ItemCacheFingerprint(run.Att)};
    const QString path = QFileInfo(file.GetExportPath()).absoluteFilePath();
    const bool previousFile = QFileInfo::exists(path);
    // The totals are counted, and the folders read, from the source as the run's own link has it.
    if (host_.RelinkForExport()) {
        if (options.AutoRefresh != CheckState::Checked)
            RefreshTotals(tree_, host_);
        ExportCheckedFolders(ctx);
    } else {
        ctx.summary.result = ExportResult::Failed;
        ctx.summary.ending = QStringLiteral("Outlook connection failed!");
    }

    summary_ = std::move(ctx.summary);
    summary_.path = path;
    summary_.previousFile = previousFile;
    if (summary_.result == ExportResult::Completed) {
        summary_.fileBytes = QFileInfo(path).size();
        summary_.attachmentBytes = AttachmentsSize(path);
    }
    summary_.attachmentsSaved = writers->AttachmentsSaved();
    return summary_.result;
}

}  // namespace tw
