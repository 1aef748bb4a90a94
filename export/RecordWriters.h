#pragma once

#include "common/ItemKind.h"
#include "common/Ui.h"
#include "export/ExportOptions.h"
#include "export/ExportSummary.h"
#include "export/ItemCache.h"
#include "export/ItemSnapshot.h"
#include "outlook/Outlook.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tw {

// What the export run hands every selected item to: the record writer of the folder's kind.
// The record writers live above the run and implement this; the run knows only the seam.
class RecordWriters {
public:
    virtual ~RecordWriters() = default;
    // Appends one record for an item of a folder of the given kind (one of the six exported).
    // True when the record is complete; false after the writer has shown its own message, which
    // ends the run as interrupted.
    virtual bool WriteItem(ItemKind kind, outlook::Item* item) = 0;
    // The attachment files saved beside the export file so far.
    virtual int32_t AttachmentsSaved() const { return 0; }
    // What made the last WriteItem give false, as its message said it; empty when it did not say.
    virtual QString Failure() const { return {}; }
    // Removes the attachment files this run placed where nothing stood before: the export they
    // belong to was not written. Files that were there before the run are left alone.
    virtual void RemoveAddedFiles() {}
    // What the records written since the last call could not hold whole (texts cut to their
    // field, attachments not saved), without folder or place: the run knows those.
    virtual QList<ExportWarning> TakeWarnings() { return {}; }
    // The files beside the export file that the record written last names (a mail's
    // attachments), as placed; none when one of them was not placed (too large, not saved), so
    // that the record cannot be written again without the item.
    virtual std::optional<std::vector<PlacedFile>> TakePlacedFiles() { return std::vector<PlacedFile>{}; }
    // What the writer of the kind reads of an item, for an item parsed in another process to
    // carry: unless a writer says, everything.
    virtual SnapshotScope ItemReads(ItemKind kind) const
    {
        (void)kind;
        return SnapshotScope::Everything();
    }
    // For an item parsed in another process: its record written as WriteItem would write it,
    // into `record` instead of the file, with the attachment files it names taken along instead
    // of saved. False where that cannot be done without a message (a step failed): the item then
    // goes to the run whole, to be written there as it would have been.
    virtual bool HandRecord(ItemKind kind, outlook::Item& item, HandedRecord& record)
    {
        (void)kind;
        (void)item;
        (void)record;
        return false;
    }
    // Whether WriteHanded takes such records; else items parsed elsewhere come whole.
    virtual bool WritesHanded() const { return false; }
    // Appends a record handed over so and saves the attachment files it names, as WriteItem
    // does; false, as there, after a message.
    virtual bool WriteHanded(ItemKind kind, const HandedRecord& record)
    {
        (void)kind;
        (void)record;
        return false;
    }
};

namespace twf {
class FileWriter;
}

// Makes the record writers of one run over its open export file. The program hands in the real
// writers; the run itself never names them.
using RecordWritersFactory =
    std::function<std::unique_ptr<RecordWriters>(twf::FileWriter& file, Ui& ui, const ExportOptions& options)>;

}  // namespace tw
