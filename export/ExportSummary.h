#pragma once

// What one export came to. The run fills in what it wrote and what it left out; the command adds
// the file's facts around it. Every caller shows the same value: the window's result message and
// the line an unattended run ends with.

#include "outlook/Outlook.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tw {

enum class ExportResult {
    NotRun,     // cancelled in the file dialog or at the overwrite question
    Completed,  // the file is in place
    Failed,     // not opened, interrupted, or a failure around the run
};

// Something the user should know about a file that was written all the same: content of the
// checked folders that is not in it, or not whole.
struct ExportWarning {
    enum class Kind {
        FolderNotFound,      // a checked folder the data source no longer has
        FolderNotRead,       // a checked folder whose items could not be listed (detail: why)
        ItemNotRead,         // an item that could not be read at all and was not exported
        ItemReadInPart,      // the data source read only a part of the item (detail: why)
        TextCut,             // a text longer than its field, cut to what the field holds
        AttachmentNotSaved,  // an attachment file that could not be saved beside the export file
        SourceNotUpdated,    // a store the link could not bring up to date, exported as it was (detail: why)
        MessagesLeftOut,     // messages the source knows of and gives no item for (count; detail: why)
    };
    Kind kind = Kind::FolderNotFound;
    QString folder;     // the folder's tree key
    int32_t item = 0;   // the item's place in its folder, from 1; 0 for the folder as a whole
    QString detail;     // what happened, as the source or the writer tells it
    int32_t count = 0;  // how many were left out, for a warning about several

    QString Text() const;
};

// The warnings for the entries a folder's items left out, one for each reason.
QList<ExportWarning> LeftOutWarnings(const QString& folder, const std::vector<outlook::Items::LeftOut>& leftOut);

struct ExportSummary {
    ExportResult result = ExportResult::NotRun;
    QString ending;  // the run's last status text ("Done exporting 3 items.", "Couldn't open file...")

    // Filled by the run.
    int32_t folders = 0;          // folder entries in the file
    int32_t items = 0;            // records written
    int64_t leftOutByPeriod = 0;  // items of the checked folders' kinds that the period filter kept out
    int32_t periodDays = 0;       // the period they fell outside of
    int64_t leftOutByKind = 0;  // items of another class than their folder's kind, never written
    QList<ExportWarning> warnings;
    QStringList notes;  // what the user may like to know that is no warning (the item cache's state)

    // Filled by the command.
    QString path;               // the export file, absolute
    bool previousFile = false;  // a file stood at the path before the run; a failed run keeps it
    qint64 fileBytes = 0;
    qint64 attachmentBytes = 0;   // every attachment file beside the export file
    int32_t attachmentsSaved = 0;  // attachment files this run saved

    bool HasWarnings() const { return !warnings.isEmpty(); }
    // The exit status of a run that closes after its export: 0 when the file is in place, 3 when
    // it is in place with warnings, 1 otherwise.
    int ExitCode() const;
};

// Exit statuses of an unattended run (2, a command line that cannot be used, is the command
// line's own).
inline constexpr int kExitClean = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitWithWarnings = 3;

// The warnings the result message shows itself; the rest are in its details.
inline constexpr int kWarningsShown = 5;

// The message after a completed export: the name chosen in the dialog and the file's size and,
// when there are any, the attachments' size, in Kb rounded half to even; then what the period
// filter left out, and "N warnings:" with the first kWarningsShown of them, each on a line of its
// own.
QString ExportReport(const QString& chosenName, const ExportSummary& summary);

// Every warning, one a line: the details of the result message. Empty without warnings.
QString WarningDetails(const ExportSummary& summary);

// The message after a failed export: why, and what became of the file at the export path.
QString FailureReport(const ExportSummary& summary);

// The line an unattended export ends with on standard error.
QString SummaryLine(const ExportSummary& summary);

}  // namespace tw
