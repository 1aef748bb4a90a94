#pragma once

// The kinds of items, numbered as the object model numbers them (a folder's DefaultItemType),
// and the one table of what the program does with each: its name, whether its folders are shown
// in the tree and exported, the dates the period filter reads, and its field table in the file.
// A source may report a number outside the list; the kind then has no name and is never
// exported.

#include <QLatin1String>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

namespace tw {

enum class ItemKind : int32_t {
    Mail = 0,
    Appointment = 1,
    Contact = 2,
    Task = 3,
    Journal = 4,
    Note = 5,
    Post = 6,
};

// The one byte that names an item kind in the export file: the kind's number.
inline constexpr uint8_t KindCode(ItemKind kind)
{
    return static_cast<uint8_t>(kind);
}

// Which date of an item the period filter is tested against.
enum class DateRule {
    None,        // every item passes
    Received,    // ReceivedTime
    Modified,    // LastModificationTime
    StartOrEnd,  // Start or End, either (a series while it has occurrences in the period)
    Never,       // no item is written: a kind that is not exported
};

struct KindRow {
    ItemKind kind;
    QLatin1String typeName;  // ItemTypeName
    bool exported;           // shown in the tree, counted and written to the file
    DateRule write;          // the second pass
    DateRule count;          // the first pass, with the filter ticked
    int headCount;           // of the field table
    std::span<const QLatin1String> labels;  // the field table, in a record's field order
};

// Every kind with a name; the exported ones in the order of the file's field tables.
std::span<const KindRow> KindTable();

// The row of a kind; nullptr for a number without a kind.
const KindRow* KindRowOf(ItemKind kind);

// "MAIL", "APPOINTMENT", "CONTACT", "TASK", "JOURNAL", "NOTE", "POST"; "" for a number without a
// kind. Folder images, stored folder types and messages are made from it.
QString ItemTypeName(ItemKind kind);

// The kind whose ItemTypeName is exactly `name` (capitals, as stored); none for any other text.
std::optional<ItemKind> ItemKindNamed(const QString& name);

// True for the kinds the program shows and exports: mail, note, task, contact, journal and
// appointment; not post, nor a number without a kind.
bool IsExportableType(ItemKind kind);

// A store's own node in the folder tree carries this type instead of a kind's name ("today" is
// its image).
inline constexpr QLatin1String StoreTypeName("TODAY", 5);

}  // namespace tw
