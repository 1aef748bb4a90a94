#pragma once

// The kinds of items, numbered as the object model numbers them (a folder's DefaultItemType).
// The export file holds the same number as one byte. A source may report a number outside the
// list; the kind then has no name and is never exported.

#include <QString>
#include <cstdint>
#include <optional>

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

// "MAIL", "APPOINTMENT", "CONTACT", "TASK", "JOURNAL", "NOTE", "POST"; "" for a number without a
// kind. Folder images, stored folder types and messages are made from it.
QString ItemTypeName(ItemKind kind);

// The kind whose ItemTypeName is exactly `name` (capitals, as stored); none for any other text.
std::optional<ItemKind> ItemKindNamed(const QString& name);

}  // namespace tw
