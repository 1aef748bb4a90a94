#pragma once

// An item as the record writers and the run's selection see it, taken whole in one process and
// given back as an outlook::Item in another: every answer the item gave (a value, or the
// description of what it threw), its attachments with their contents, its links and its read
// notes. The copy answers every question it was taken for as the item did, and throws the same
// description where the item threw; a question it was not taken for throws.

#include "outlook/Outlook.h"

#include <QByteArray>
#include <QDataStream>
#include <QVariant>
#include <cstdint>
#include <map>
#include <memory>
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
};

// One answer of the item: a value, or what the question threw.
struct SnapshotAnswer {
    QVariant value;
    bool failed = false;
    QString error;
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
};

// Takes what the scope asks of the item fetched (null: none), or of the error its fetch threw.
ItemSnapshot TakeSnapshot(outlook::Item* item, std::exception_ptr error, const SnapshotScope& scope);

// The item the snapshot was taken of: null where there was none; throws what its fetch threw.
std::unique_ptr<outlook::Item> SnapshotItem(ItemSnapshot snapshot);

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
