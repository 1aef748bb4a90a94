#pragma once

// An item as the record writers and the run's selection see it, taken whole in one process and
// given back as an outlook::Item in another: every answer the item gave (a value, or the
// description of what it threw), its attachments with their contents, its links and its read
// notes. The copy answers every question it was taken for as the item did, and throws the same
// description where the item threw; a question it was not taken for throws.
//
// An item whose record the other process wrote itself goes as that record (HandedRecord) with
// no more of the item than the run's selection reads of it.

#include "common/ItemKind.h"
#include "export/ExportSummary.h"
#include "outlook/Outlook.h"

#include <QByteArray>
#include <QDataStream>
#include <QVariant>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tw {

// What of an item is taken: the properties asked of it, and whether its links and its
// attachments (names and contents) are.
struct SnapshotScope {
    std::vector<outlook::Prop> props;
    bool links = false;
    bool attachments = false;

    // Every property, the links and the attachments.
    static SnapshotScope Everything();
    // What the run's selection reads: the dates of every date rule and IsRecurring.
    static SnapshotScope Selection();
};

// One answer of the item: a value, or what the question threw.
struct SnapshotAnswer {
    QVariant value;
    bool failed = false;
    QString error;
};

// An attachment of a handed record, to be saved beside the export file by the run: as the mail
// writer found it, under the name it chose for it within the mail.
struct HandedAttachment {
    QString name;      // as the mail gives it
    QString fileName;  // the name it is saved under
    QString mailId;
    SnapshotAnswer size;     // the bytes it told (a 64-bit number); null: told none
    SnapshotAnswer content;  // its bytes
};

// A record written where the item was parsed, as the record writer wrote it: its bytes, what it
// could not hold whole (kind and detail), and the attachment files it names, not yet saved.
struct HandedRecord {
    ItemKind kind = ItemKind::Mail;
    QByteArray bytes;
    QList<ExportWarning> warnings;
    std::vector<HandedAttachment> attachments;
};

struct ItemSnapshot {
    SnapshotAnswer fetched;  // true: an item; false: none; failed: fetching it threw
    SnapshotAnswer className;
    std::map<outlook::Prop, SnapshotAnswer> props;
    QStringList readNotes;
    struct Part {
        SnapshotAnswer given;  // true: the collection gave one
        SnapshotAnswer name;   // the attachment's FileName or the link's Name
        SnapshotAnswer content;  // an attachment's bytes
    };
    SnapshotAnswer attachments;  // the count; null: no collection
    std::vector<Part> attachmentParts;
    SnapshotAnswer links;  // the count; null: no collection
    std::vector<Part> linkParts;
    std::optional<HandedRecord> record;  // the item's record, where it was written already
};

// Takes what the scope asks of the item fetched (null: none), or of the error its fetch threw.
ItemSnapshot TakeSnapshot(outlook::Item* item, std::exception_ptr error, const SnapshotScope& scope);

// The item the snapshot was taken of: null where there was none; throws what its fetch threw.
std::unique_ptr<outlook::Item> SnapshotItem(ItemSnapshot snapshot);

// The record that came with an item made by SnapshotItem; null for any other item.
const HandedRecord* HandedRecordOf(const outlook::Item& item);

// Takes what the run needs to save the attachment: its size and its bytes, or what they threw.
HandedAttachment TakeHandedAttachment(outlook::Attachment& attachment, const QString& name, const QString& fileName,
                                      const QString& mailId);
// An attachment that answers as the one taken did.
std::unique_ptr<outlook::Attachment> HandedAttachmentCopy(const HandedAttachment& attachment);

QByteArray EncodeSnapshot(int32_t index, const ItemSnapshot& snapshot);
// Throws outlook::Error for bytes that hold no snapshot.
ItemSnapshot DecodeSnapshot(const QByteArray& bytes, int32_t& index);

// A QStringList as QDataStream writes it, read without trusting its count: the bytes come from
// another process, and Qt's own reading makes room for the count before a text is there.
void ReadStringList(QDataStream& in, QStringList& list);

// A property id outside Prop fails the stream.
QDataStream& operator<<(QDataStream& out, const SnapshotScope& scope);
QDataStream& operator>>(QDataStream& in, SnapshotScope& scope);

}  // namespace tw
