#pragma once

// The export run: the checked folders of the tree written into one export file, in two passes
// over the tree in node index order. The first pass counts each checked folder's items and
// writes the folder directory; the second writes each folder's records through the record
// writers and points the folder's entry at its block.
//
// The run ends in one of three ways:
//   completed    the file takes the place of the old one; "Done exporting N items."; true
//   not opened   "Couldn't open file..."; false
//   interrupted  Cancel (ExportActive cleared), a record writer returning false, or the file
//                refusing a write of its own (an entry, a patch, the final replacement): the
//                unfinished file is discarded and the old one stays; "Export interrupted by
//                user."; false
//
// Items are taken one at a time in index order. In the second pass a thread of its own reads a
// few of them ahead (ReadAhead) while the records of those before are written; the run itself,
// every status call and Cancel stay on the caller's thread, and no more than that handful of a
// folder's items is in memory at a time.

#include "common/ProgramState.h"
#include "common/Status.h"
#include "common/Ui.h"
#include "export/ExportOptions.h"
#include "outlook/Outlook.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tw {

class ExportFile;
class FolderTree;
class RecordWriters;

// What one run works on. The export command builds it over the main window's objects, with
// the options read from the window's controls when the run starts.
struct ExportContext {
    FolderTree& tree;
    ProgramState& state;   // ExportActive (set true by the caller), ItemsChecked, OutlookApp
    StatusSink& status;
    Ui& ui;
    ExportFile& file;      // of the current profile's export path
    RecordWriters& writers;
    ExportOptions options;
};

// The period filter as one run applies it: worked out once, when the run starts.
struct ExportPeriod {
    bool enabled = false;  // chkCheckDate
    int32_t days = 0;
    QDate today;

    static ExportPeriod FromOptions(const ExportOptions& options);
    bool Contains(const QDateTime& date) const;
};

// Runs the export. True when it went through to its end and the file is in place.
bool ExportCheckedFolders(ExportContext& ctx);

// The number of items the run will place in the folder's block: with the filter off, the
// folder's item count; with it on, the items that pass the counting rule of the folder's kind
// (an item whose class or date cannot be read is counted). Stops early, with the count so far,
// when ExportActive is cleared. 0 for no folder or a folder whose items cannot be read. A large
// folder whose collection can share its items (ShareItems) is counted half on a second thread.
int32_t CountExportItems(outlook::Folder* folder, const ExportPeriod& period, const ProgramState& state);

// True when the item's class name, cut to the length of the folder's kind name and upper-cased,
// equals that kind name ("MailItem" in a "MAIL" folder; not "MeetingItem"). False when either
// is missing or cannot be read.
bool ItemMatchesFolder(outlook::Item* item, outlook::Folder* folder);

}  // namespace tw
