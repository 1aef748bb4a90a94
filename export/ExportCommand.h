#pragma once

// The export command: what the Export button, File > Export and the command line invoke. It saves
// the profile, lets the user choose the output file (not when silent or closing after the export),
// locks the main window, shows the busy window, recounts the totals when "auto" is off, runs the
// export, unlocks, and reports the result: in the window's message, or, when there is none, in the
// console's summary line. Everything a run needs is set up here, in one place, for the window and
// for any caller without one.

#include "common/Clock.h"
#include "export/ExportFile.h"
#include "export/ExportOptions.h"
#include "export/ExportSummary.h"
#include "export/ParseWorkers.h"
#include "export/RecordWriters.h"
#include "settings/ProfileRecords.h"
#include "tree/Totals.h"
#include "tree/TreeContext.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace tw {

class ExportConsole;
class SettingsStore;

// The main window's side of an export.
class ExportHost : public virtual TotalsView {
public:
    // The six options as the window shows them now.
    virtual ProfileOptions CurrentOptions() const = 0;
    virtual void SetMainCaption() = 0;
    // Disables the window, the export, close and profile controls, the tree and the export and
    // relink menu items while the run goes on; the unlock enables them again and makes Close the
    // default button.
    virtual void LockForExport() = 0;
    virtual void UnlockAfterExport() = 0;
    // The busy window with its Cancel button, owned by the main window, not modal.
    virtual void ShowBusy() = 0;
    virtual void CloseBusy() = 0;
    virtual void HideSplash() = 0;
    // Ends the program the way every close does (the profile saved, the link released).
    virtual void CloseMainWindow() = 0;
    // Links anew where the data source must be brought up to date before the run (the server
    // accounts' copies); false when that link failed, and the run does not start.
    virtual bool RelinkForExport() { return true; }
};

// An export command without a window: fixed options, nothing to lock or show.
class WindowlessExportHost final : public ExportHost {
public:
    explicit WindowlessExportHost(ProfileOptions options) : options_(std::move(options)) {}
    ProfileOptions CurrentOptions() const override { return options_; }
    void SetMainCaption() override {}
    void LockForExport() override {}
    void UnlockAfterExport() override {}
    void ShowBusy() override {}
    void CloseBusy() override {}
    void HideSplash() override {}
    void CloseMainWindow() override {}
    void ShowCheckedTotals(const QString&, const QString&) override {}
    void SetBusyPointer(bool) override {}

private:
    ProfileOptions options_;
};

// What one run reads from the profile's options: worked out once, when it starts.
ExportOptions RunOptions(const ProfileOptions& options, const QDate& today);

// The total size in bytes of the attachment files that belong to an export file: every ordinary
// file beside it whose name begins with the export file's name without extension and "_". 0 for a
// path without ".".
qint64 AttachmentsSize(const QString& exportPath);

class ExportCommand {
public:
    ExportCommand(TreeContext& tree, SettingsStore& store, const Clock& clock, RecordWritersFactory writers,
                  ExportHost& host, ExportFile::DeviceFactory devices = {});

    // DoExport(Silent): the command. Silent, or /close given, means no file dialog and no result
    // message; with /close the main window is closed afterwards, whatever the result.
    ExportResult DoExport(bool silent = false);

    // The Export button: the one-time reminder about the mail program's security prompt, then
    // the command.
    ExportResult ExportButton();

    // Where an export without its result message (silent, or /close) tells its progress and
    // summary; none: nowhere.
    void ReportTo(ExportConsole* console) { console_ = console; }

    // What the last export came to.
    const ExportSummary& Summary() const { return summary_; }

    // Lets the runs parse a large folder's items partly in a worker process; by default they
    // parse every item in this one.
    void UseParseWorkers(ParseWorkerSetup setup) { workers_ = std::move(setup); }
    // Lets the runs keep an item cache in the folder, while the "ItemCache" setting allows it;
    // by default they read every item.
    void UseItemCache(const QString& folder) { cacheFolder_ = folder; }

private:
    // From the file dialog to the result message; NotRun when the user cancels the dialog.
    ExportResult ChooseAndExport(const ProfileOptions& options, bool quiet);
    std::optional<SaveFileChoice> ChooseExportFile();
    // The run itself, over a file of the profile's export path; fills the summary.
    ExportResult RunExport(const ProfileOptions& options, bool quiet);
    void ReportResult(const SaveFileChoice& chosen);

    TreeContext& tree_;
    SettingsStore& store_;
    const Clock& clock_;
    RecordWritersFactory writers_;
    ExportHost& host_;
    ExportFile::DeviceFactory devices_;
    ExportConsole* console_ = nullptr;
    ExportSummary summary_;
    ParseWorkerSetup workers_;
    QString cacheFolder_;  // empty: no cache
};

}  // namespace tw
