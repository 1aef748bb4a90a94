#pragma once

// The export run: the checked folders of the tree written into one export file, in two passes
// over the tree in node index order. The first pass counts each checked folder's items and
// writes the folder directory; the second writes each folder's records through the record
// writers and points the folder's entry at its block.
//
// The run ends in one of three ways:
//   completed    the file takes the place of the old one; "Done exporting N items."; true
//   not opened   "Couldn't open file..."; false
//   interrupted  Cancel (ExportActive cleared): "Export interrupted by user."; false
//   failed       a record writer returning false, the file refusing a write of its own (an
//                entry, a patch, the final replacement) or a parse worker failing: "Export
//                failed: " and what failed, as its message said it; false
// A run that does not complete discards the unfinished file (the old one stays) and removes
// the attachment files it placed where nothing stood.
//
// Items are taken one at a time in index order. In the second pass a thread of its own reads a
// few of them ahead (ReadAhead) while the records of those before are written; the run itself,
// every status call and Cancel stay on the caller's thread, and no more than that handful of a
// folder's items is in memory at a time.

#include "common/ProgramState.h"
#include "common/Status.h"
#include "common/Ui.h"
#include "export/ExportOptions.h"
#include "export/ExportSummary.h"
#include "export/ItemCache.h"
#include "export/ParseWorkers.h"
#include "outlook/Outlook.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tw {

class ExportFile;
class FolderTree;
class RecordWriters;

// Where a run tells how far it has come, beside the status seam: the folder being counted, and
// the folder being written with the items visited of all it will visit.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    virtual void Evaluating(const QString& folder) = 0;
    virtual void Exporting(const QString& folder, int64_t done, int64_t total) = 0;
};

// What one run works on. The export command builds it over the main window's objects, with
// the options read from the window's controls when the run starts.
struct ExportContext {
    FolderTree& tree;
    ProgramState& state;   // ExportActive (set true by the caller), OutlookApp
    StatusSink& status;
    Ui& ui;
    ExportFile& file;      // of the current profile's export path
    RecordWriters& writers;
    ExportOptions options;
    ExportProgress* progress = nullptr;  // none: the status seam alone
    ParseWorkerSetup workers{};          // none: every item parsed in this process
    ItemCacheSetup cache{};  // off: every item read
    ExportSummary summary{};             // what the run came to, filled as it goes
};

// The period filter as one run applies it: worked out once, when the run starts.
struct ExportPeriod {
    bool enabled = false;  // chkCheckDate
    int32_t days = 0;
    QDate today;

    static ExportPeriod FromOptions(const ExportOptions& options);
    bool Contains(const QDateTime& date) const;
};

// Runs the export. True when it went through to its end and the file is in place. The progress
// percentage is measured against the items the second pass will visit, as the first pass found
// them, so it moves whatever the checked totals show. The summary gets the folders and items
// written, the items the period filter left out (those of a folder's kind, in the folders written
// and in those the filter emptied) and a warning for each checked folder that no longer exists or
// whose items cannot be listed. When such lost folders leave no checked folder that holds an item,
// no file is written: a damaged store must not replace a good file with an empty one.
bool ExportCheckedFolders(ExportContext& ctx);

// The number of items the run will place in the folder's block: with the filter off, the
// folder's item count; with it on, the items that pass the counting rule of the folder's kind
// (an item whose class or date cannot be read is counted). Stops early, with the count so far,
// when ExportActive is cleared. 0 for no folder or a folder whose items cannot be read. A large
// folder whose collection can share its items (ShareItems) is counted half on a second thread.
int32_t CountExportItems(outlook::Folder* folder, const ExportPeriod& period, const ProgramState& state);

// True when the item's class name, cut to the length of the folder's kind name (ItemTypeName)
// and upper-cased, equals that name ("MailItem" in a mail folder; not "MeetingItem"). False when either
// is missing or cannot be read.
bool ItemMatchesFolder(outlook::Item* item, outlook::Folder* folder);

}  // namespace tw
