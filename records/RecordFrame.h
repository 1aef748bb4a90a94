#pragma once

// The piece the six record writers share: the record frame (KindCode, FieldCount, the fields in
// label order), the encodings of the fields, and what a failing step of a record does.
//
// A kind is described by a table of fields; most fields are one item property in one encoding,
// a few are made by a function of the kind's own (duration texts, name lists, attachments).
//
// Failure: every step (a property read, a write, a conversion) runs through RecordSession::Run.
// A failure shows the kind's prefix and the description in an OK box. The step then runs again
// while the kind's attempts last; after the last one the record is abandoned and the writer
// returns false. Attempts of 1 stop at the first failure, with the bytes written so far left in
// the file; more attempts retry each step, and a repeated write starts again where its first
// attempt began, so no half-written field stays behind.

#include "common/Ui.h"
#include "export/ExportSummary.h"
#include "export/ItemCache.h"
#include "export/ItemSnapshot.h"
#include "format/Encodings.h"
#include "format/FileFormat.h"
#include "outlook/Outlook.h"

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace tw {

// What the mail writer needs for the attachment files beside the export file.
struct AttachmentOptions {
    bool save = false;        // chkAtt: "Export attachments of"
    qint64 sizeLimit = 0;     // bytes; a saved file larger than this is deleted again
    QString exportPath;       // the path of the run's file; the files go beside it
    int32_t* saved = nullptr;  // counts the files placed; none: not counted
    QStringList* added = nullptr;  // the files placed where nothing stood; none: not kept
    // The files the record names as they stand beside the export file; none once one of them
    // was not placed. Not kept when null.
    std::optional<std::vector<PlacedFile>>* placed = nullptr;
    // Where the record is written away from the run: the attachments go here to be saved by the
    // run (SaveAttachment), not saved now. Null: saved now.
    std::vector<HandedAttachment>* handed = nullptr;
};

// Where a record goes: the open export file at its end, the Ui for the failure messages, the
// attachment choices of the run (read by the mail writer only), and where a record tells what
// it could not write whole (a text cut to its field, an attachment not saved); the run adds the
// folder and the item's place.
struct RecordContext {
    QIODevice& file;
    Ui& ui;
    AttachmentOptions attachments{};
    QList<ExportWarning>* warnings = nullptr;  // none: not told
    QString* failure = nullptr;  // the message of a step that failed for good; none: not kept
};

// Adds a warning of the record being written, when the context collects them.
void WarnOfRecord(const RecordContext& context, ExportWarning::Kind kind, const QString& detail);

// Thrown once a step has failed for good; its message has been shown.
struct RecordAbandoned {};

// One record being written, with its kind's message prefix and attempts per step.
class RecordSession {
public:
    RecordSession(const RecordContext& context, const QString& errorPrefix, int attempts);

    const RecordContext& Context() const { return context_; }

    // Runs one step and gives its result; see the failure rule above.
    template <typename Op>
    auto Run(Op&& op) -> decltype(op());

    // Runs one write into the export file; a repeated attempt seeks back to where the first
    // one began.
    template <typename WriteFn>
    void Write(WriteFn&& write);

private:
    void Failed(const QString& description, int attempt);

    const RecordContext& context_;
    const QString& errorPrefix_;
    int attempts_;
};

// How a field's value is read and encoded.
enum class Encoding {
    Text,      // a text property as LongText
    Date,      // a date property as DateText
    Body,      // a text property as BodyText
    Number,    // a number property as decimal text ("-" when negative), LongText
    YesNo,     // a flag as "Yes" or "No", LongText
    OneZero,   // a flag as "1" or "0", LongText
    Computed,  // the text of the field's own function, LongText
};

using ComputeField = QString (*)(RecordSession& session, outlook::Item& item);

struct Field {
    Encoding encoding;
    outlook::Prop prop = outlook::Prop::Subject;  // unused by Computed
    ComputeField compute = nullptr;               // Computed only
};

struct RecordKind {
    ItemKind code;
    QString errorPrefix;  // "Error in note item: "
    int attempts;         // per step; 1 ends the record at the first failure
    std::vector<Field> fields;  // in the label order of the kind's field table
};

// Writes KindCode, FieldCount and the fields. Every field but the body (which BodyText cuts with
// its marker) that is longer than a LongText holds is cut to it, and told as a warning: one
// long text must not stop every export. A missing item gets the empty record (KindCode, 0) and
// false without a message. False after a step has failed for good.
bool WriteRecord(const RecordKind& kind, const RecordContext& context, outlook::Item* item);

// Appends a piece to a "; "-joined list: the separator only when the list already holds text.
void AppendListed(QString& list, const QString& piece);

// --- templates ---

template <typename Op>
auto RecordSession::Run(Op&& op) -> decltype(op())
{
    for (int attempt = 1;; ++attempt) {
        try {
            return op();
        } catch (const std::exception& error) {
            Failed(ErrorDescription(error), attempt);
        }
    }
}

template <typename WriteFn>
void RecordSession::Write(WriteFn&& write)
{
    QIODevice& file = context_.file;
    const qint64 start = file.pos();
    bool repeated = false;
    Run([&] {
        if (repeated)
            SeekTo(file, start);
        repeated = true;
        write(file);
    });
}

}  // namespace tw
