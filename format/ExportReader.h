#pragma once

// Reads an export file back: header, field tables, folder directory and every record, checking
// the layout as it goes. For twfdump and the tests; the program itself never reads the file.
//
// Blocks: the file does not say how many records a block holds (an entry's count is what the
// counting pass selected, not what was written). A block therefore runs from its entry's block
// offset to the block offset of the next entry that has one, or to the end of the file. Entries
// with block offset 0 have no block. The blocks must follow the directory without a gap, in
// entry order; equal offsets are empty blocks.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include "common/Error.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>

namespace tw::twf {

// What is wrong with the file, and the offset at which it was found.
class ReadError : public DescribedError {
public:
    ReadError(const QString& description, qint64 offset);
    qint64 Offset() const { return offset_; }

private:
    qint64 offset_;
};

struct HeaderData {
    QString magic, title, date, reserved;  // as written, padding included
};

struct TableData {
    qint64 offset = 0;
    int kind = 0;
    QStringList labels;
    int headCount = 0;
};

struct RecordData {
    qint64 offset = 0;
    int kind = 0;
    QStringList fields;  // in label order; empty for an empty record (FieldCount 0)
};

struct EntryData {
    qint64 offset = 0;
    QString key;
    int kind = 0;
    int32_t count = 0;
    int32_t blockOffset = 0;
    QList<RecordData> records;
};

struct FileData {
    HeaderData header;
    QList<TableData> tables;
    int32_t folderCount = 0;
    QList<EntryData> entries;

    const TableData* TableOf(int kind) const;
};

// Reads the whole file. Throws ReadError on anything truncated or malformed. Linear in the
// size of the input whatever it holds.
FileData ReadExportFile(const QByteArray& bytes);
// The same over `size` bytes at `data`: a file mapped into memory, which may be larger than a
// byte array holds (2 GB).
FileData ReadExportFile(const char* data, qint64 size);

// The file as twfdump prints it: {"header", "fieldTables", "folderCount", "folders"}, each
// folder with its "records", each record with "fields" as {label: text}.
QJsonObject ExportFileJson(const FileData& file);

}  // namespace tw::twf
