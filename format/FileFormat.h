#pragma once

// The constants of the export file (.twf), shared by the writer and the reader.
//
// Layout: an 80-byte header (magic, title, date "yyyymmdd", 16 reserved spaces, each padded
// text without length); the table count (one byte, 6) and six field tables (KindCode, label
// count N, N labels as ShortText, HeadCount); FolderCount (4 bytes at offset 806); the folder
// directory (per entry: key as ShortText, KindCode, item count, block offset); then one block
// of records per entry, in entry order. A record is KindCode, FieldCount (N of its kind, or 0
// for an empty record) and its fields as LongText. Numbers are little-endian and signed.

#include "common/ItemKind.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace tw::twf {

using tw::KindCode;

inline constexpr QLatin1String kMagic("TWv1.0.0", 8);
inline constexpr QLatin1String kTitle("Tidewell file PRO", 17);
inline constexpr int kMagicWidth = 8;
inline constexpr int kTitleWidth = 48;
inline constexpr int kDateWidth = 8;
inline constexpr int kReservedWidth = 16;
static_assert(kMagic.size() == kMagicWidth);
inline constexpr int kHeaderSize = kMagicWidth + kTitleWidth + kDateWidth + kReservedWidth;  // 80

inline constexpr int32_t kFolderCountOffset = 806;
inline constexpr int32_t kDirectoryOffset = kFolderCountOffset + 4;  // 810
// An entry with a key of k bytes is kEntryFixedSize + k bytes; its block offset lies at 6 + k.
inline constexpr int kEntryFixedSize = 10;

struct FieldTable {
    ItemKind kind;
    int headCount;
    QStringList labels;  // in the order of a record's fields
};

// The six tables, in the order in which every file holds them: the exported kinds' own, as the
// table of kinds gives them.
const std::array<FieldTable, 6>& FieldTables();

// The table of a kind, or nullptr for a kind that is not exported.
const FieldTable* FieldTableOf(ItemKind kind);

// "mail", "appointment", "contact", "task", "journal", "note" (ItemTypeName in lower case); the
// empty text for a byte that names no exported kind.
QString KindName(int kind);

}  // namespace tw::twf
