#pragma once

// The six item record writers. Each appends one record to the open export file: its KindCode,
// its FieldCount and its fields in the label order of the kind's field table.
//
// Every writer returns true once the whole record is written. A missing item gets the empty
// record (KindCode, 0) and false. A failing step shows "Error in ... item: " (the journal's
// "Error in journal: ") and the description in an OK box; the five plain writers then stop and
// return false with the bytes written so far left in the file. The mail writer shows the
// message and tries the same step again, up to kMailAttempts times in all, and then returns
// false as well; false ends the run as interrupted.
//
// The run reaches the writers through ExportBin, one per run:
//   ExportBin writers(exportFile.Writer(), ui, options);
//   writers.WriteItem(ItemKind::Mail, item.get());

#include "common/Ui.h"
#include "export/ExportOptions.h"
#include "export/RecordWriters.h"
#include "format/FileWriter.h"
#include "outlook/Outlook.h"
#include "records/RecordFrame.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <utility>

namespace tw {

// Attempts of one step of a mail record before the writer gives up.
inline constexpr int kMailAttempts = 3;

bool WriteMailItem(const RecordContext& context, outlook::Item* item);
bool WriteAppointmentItem(const RecordContext& context, outlook::Item* item);
bool WriteContactItem(const RecordContext& context, outlook::Item* item);
bool WriteTaskItem(const RecordContext& context, outlook::Item* item);
bool WriteJournalItem(const RecordContext& context, outlook::Item* item);
bool WriteNoteItem(const RecordContext& context, outlook::Item* item);

// An appointment's length in whole minutes as text: "0h 45m", "1 day", "2 days", "24h 30m",
// "1d 1h 0m". Below 60 minutes (negatives too) always "0h <m>m".
QString AppointmentDurationText(int32_t minutes);

// A journal entry's length as "<h>h <m>m", in hours however long ("546h 7m"). The length must
// fit in 16 bits; outside -32768..32767 it throws WriteError.
QString JournalDurationText(int32_t minutes);

// The record writers of one export run, over its open export file.
class ExportBin final : public RecordWriters {
public:
    // The attachment choice and size limit (cmbAttSize) are taken from the run's options; the
    // export path, beside which attachment files go, is the path of the run's open file.
    ExportBin(twf::FileWriter& file, Ui& ui, const ExportOptions& options);

    // Dispatches by the folder's kind, one of the six exported. Another kind, or no open file, is
    // shown and gives false.
    bool WriteItem(ItemKind kind, outlook::Item* item) override;
    int32_t AttachmentsSaved() const override { return saved_; }
    QString Failure() const override { return failure_; }
    void RemoveAddedFiles() override;
    QList<ExportWarning> TakeWarnings() override { return std::exchange(warnings_, {}); }
    SnapshotScope ItemReads(ItemKind kind) const override;
    bool HandRecord(ItemKind kind, outlook::Item& item, HandedRecord& record) override;
    bool WritesHanded() const override { return true; }
    bool WriteHanded(ItemKind kind, const HandedRecord& record) override;
    std::optional<std::vector<PlacedFile>> TakePlacedFiles() override { return std::exchange(placed_, {}); }

    ExportBin(const ExportBin&) = delete;  // its options point at its own counter
    ExportBin& operator=(const ExportBin&) = delete;

private:
    twf::FileWriter& file_;
    Ui& ui_;
    AttachmentOptions attachments_;
    int32_t saved_ = 0;
    QStringList added_;  // attachment files this run placed where nothing stood
    QList<ExportWarning> warnings_;
    QString failure_;
    std::optional<std::vector<PlacedFile>> placed_;  // of the record written last
};

// The record writers of one run, as the export command makes them (a RecordWritersFactory).
std::unique_ptr<RecordWriters> MakeExportBin(twf::FileWriter& file, Ui& ui, const ExportOptions& options);

}  // namespace tw
