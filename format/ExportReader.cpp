/*
 * Parses an export file from memory in one forward pass and can turn the result into JSON.
 * ReadExportFile moves a single Cursor through header, field tables, folder directory and record
 * blocks. The order matters: the directory's offsets tell where blocks end, and the tables tell
 * how many fields a record may have. The first violation throws ReadError, so a caller never gets
 * a partly filled FileData. ExportFileJson relies on the checks made while reading.
 */
#include "format/ExportReader.h"

#include "common/Ansi.h"
#include "format/FileFormat.h"

#include <QJsonArray>
#include <QSet>
#include <QtEndian>

namespace tw::twf {

namespace {

// Reads forward through the bytes; every read checks that the bytes are there.
class Cursor {
public:
    // The bytes are not owned and must outlive the cursor. What it returns is copied out, so the
    // finished FileData does not depend on them.
    Cursor(const char* data, qint64 end) : data_(data), end_(end) {}

    qint64 Pos() const { return pos_; }
    qint64 End() const { return end_; }
    bool AtEnd() const { return pos_ >= end_; }
    void Seek(qint64 pos) { pos_ = pos; }
    // Reads stop at end; limit names what lies there, for the message.
    void SetEnd(qint64 end, const QString& limit)
    {
        // The position stays where it is, so the new end must not lie before it. ReadBlocks keeps
        // to this by rejecting offsets that go backwards.
        end_ = end;
        limit_ = limit;
    }

    QByteArray Bytes(qint64 count, const char* what)
    {
        // Compares with what is left instead of adding to the position, so a large count cannot
        // overflow. The count must not be negative, which Long checks for its own length. The
        // error carries the start of the piece, not the place where the bytes ran out.
        if (count > end_ - pos_)
            throw ReadError(QStringLiteral("%1 needs %2 bytes, but %3 after %4")
                                .arg(QString::fromLatin1(what))
                                .arg(count)
                                .arg(limit_)
                                .arg(end_ - pos_),
                            pos_);
        // A field is at most 32767 bytes: a piece always fits in a byte array, the file need not.
        const QByteArray part(data_ + pos_, static_cast<int>(count));
        pos_ += count;
        return part;
    }
    // The unsigned cast keeps the range 0..255; as a signed char, a length of 200 would read as
    // -56.
    int Byte(const char* what) { return static_cast<unsigned char>(Bytes(1, what).at(0)); }
    int32_t Int32(const char* what) { return qFromLittleEndian<int32_t>(Bytes(4, what).constData()); }
    QString Fixed(int width, const char* what) { return FromAnsi(Bytes(width, what)); }
    // The inner read runs first and takes the length byte, so the outer one starts at the
    // characters.
    QString Short(const char* what) { return FromAnsi(Bytes(Byte(what), what)); }
    QString Long(const char* what)
    {
        // Kept so that a bad length is reported at its own offset, not after its two bytes. The
        // bytes FF FF, for instance, give -1.
        const qint64 at = pos_;
        const int16_t length = qFromLittleEndian<int16_t>(Bytes(2, what).constData());
        if (length < 0)
            throw ReadError(QStringLiteral("%1 has the negative length %2").arg(QString::fromLatin1(what)).arg(length), at);
        return FromAnsi(Bytes(length, what));
    }

private:
    const char* data_;
    qint64 end_;
    qint64 pos_ = 0;
    QString limit_ = QStringLiteral("the file ends");
};

HeaderData ReadHeader(Cursor& in)
{
    HeaderData header;
    header.magic = in.Fixed(kMagicWidth, "the magic");
    // Checked before the other fields are read, so a foreign file is named as such instead of
    // failing on some later field. The title, date and reserved field are taken as they stand.
    if (header.magic != kMagic)
        throw ReadError(QStringLiteral("not an export file: the magic is not %1").arg(kMagic), 0);
    header.title = in.Fixed(kTitleWidth, "the title");
    header.date = in.Fixed(kDateWidth, "the date");
    header.reserved = in.Fixed(kReservedWidth, "the reserved field");
    return header;
}

TableData ReadTable(Cursor& in, const QSet<int>& kindsSeen)
{
    TableData table;
    table.offset = in.Pos();
    table.kind = in.Byte("a field table's kind");
    if (KindName(table.kind).isEmpty())
        throw ReadError(QStringLiteral("a field table has the unknown kind %1").arg(table.kind), table.offset);
    // Each kind may have one table only: TableOf returns the first match, so a second table would
    // never be used.
    if (kindsSeen.contains(table.kind))
        throw ReadError(QStringLiteral("a second field table for the kind %1").arg(KindName(table.kind)), table.offset);
    const int count = in.Byte("a field table's label count");
    for (int i = 0; i < count; ++i) {
        const qint64 at = in.Pos();
        const QString label = in.Short("a field label");
        // Labels become the keys of a record's JSON fields, where a repeated one would overwrite
        // the earlier value.
        if (table.labels.contains(label))
            throw ReadError(QStringLiteral("the field label \"%1\" appears twice").arg(label), at);
        table.labels << label;
    }
    const qint64 at = in.Pos();
    table.headCount = in.Byte("a field table's head count");
    // At least one head label is required, so a table with no labels at all is rejected here
    // whatever its head count.
    if (table.headCount < 1 || table.headCount > count)
        throw ReadError(QStringLiteral("the head count %1 is not between 1 and the label count %2")
                            .arg(table.headCount)
                            .arg(count),
                        at);
    return table;
}

// Only the signs of the count and the block offset are checked here. Whether an offset fits the
// file and the other blocks is left to ReadBlocks, which has the whole directory.
EntryData ReadEntry(Cursor& in)
{
    EntryData entry;
    entry.offset = in.Pos();
    entry.key = in.Short("a folder entry's key");
    entry.kind = in.Byte("a folder entry's kind");
    const qint64 countAt = in.Pos();
    entry.count = in.Int32("a folder entry's item count");
    if (entry.count < 0)
        throw ReadError(QStringLiteral("the item count %1 is negative").arg(entry.count), countAt);
    const qint64 offsetAt = in.Pos();
    entry.blockOffset = in.Int32("a folder entry's block offset");
    // Zero passes, as it marks an entry without a block.
    if (entry.blockOffset < 0)
        throw ReadError(QStringLiteral("the block offset %1 is negative").arg(entry.blockOffset), offsetAt);
    return entry;
}

// A record has no length of its own; its end is found by reading its fields. It takes at least two
// bytes, kind and field count, so the loop in ReadBlocks moves forward with every call.
RecordData ReadRecord(Cursor& in, const FileData& file)
{
    RecordData record;
    record.offset = in.Pos();
    record.kind = in.Byte("a record's kind");
    const TableData* table = file.TableOf(record.kind);
    if (!table)
        throw ReadError(QStringLiteral("a record has the kind %1, which has no field table").arg(record.kind), record.offset);
    const int fieldCount = in.Byte("a record's field count");
    // With a table of 12 labels, 0 and 12 fields pass and 11 fails. RecordJson relies on this when
    // it pairs fields with labels by index.
    if (fieldCount != 0 && fieldCount != table->labels.size())
        throw ReadError(QStringLiteral("a %1 record has %2 fields where its table has %3")
                            .arg(KindName(record.kind))
                            .arg(fieldCount)
                            .arg(table->labels.size()),
                        record.offset);
    for (int i = 0; i < fieldCount; ++i)
        record.fields << in.Long("a record's field");
    return record;
}

// The blocks follow the directory in entry order; each runs to the next block's start.
void ReadBlocks(Cursor& in, FileData& file, qint64 fileSize)
{
    // The cursor stands right after the directory, where the first block has to begin.
    qint64 expected = in.Pos();
    // The entry whose block has begun but whose end is not yet known. It points into file.entries,
    // so that list must not grow or shrink while blocks are read.
    EntryData* open = nullptr;
    // Reads the open entry's records up to the given end. A record that would cross it fails in
    // Cursor::Bytes, so the loop stops exactly at the end, which is where the next block starts.
    auto readUntil = [&](qint64 end) {
        if (!open)
            return;
        in.SetEnd(end, end < fileSize ? QStringLiteral("the next block begins at offset %1").arg(end)
                                       : QStringLiteral("the file ends"));
        while (!in.AtEnd())
            open->records << ReadRecord(in, file);
    };
    // Example: the directory ends at 500, the offsets are 500, 0, 700, 700 and the file has 900
    // bytes. The first entry gets 500 to 700, the second has no block, the third is empty, and the
    // last gets 700 to 900.
    for (EntryData& entry : file.entries) {
        if (entry.blockOffset == 0)
            continue;
        // An offset equal to the file size is allowed: it is an empty block at the very end.
        if (entry.blockOffset > fileSize)
            throw ReadError(QStringLiteral("the block offset %1 of the folder %2 lies beyond the end of the file (%3 bytes)")
                                .arg(entry.blockOffset)
                                .arg(entry.key)
                                .arg(fileSize),
                            entry.offset);
        if (!open && entry.blockOffset != expected)
            throw ReadError(QStringLiteral("the first block, of the folder %1, starts at %2 instead of right after the directory at %3")
                                .arg(entry.key)
                                .arg(entry.blockOffset)
                                .arg(expected),
                            entry.offset);
        // Equal offsets pass and leave the earlier block empty. A smaller one would put the end
        // before the cursor.
        if (open && entry.blockOffset < open->blockOffset)
            throw ReadError(QStringLiteral("the block of the folder %1 starts at %2, before the block of the folder before it")
                                .arg(entry.key)
                                .arg(entry.blockOffset),
                            entry.offset);
        // This offset closes the previous block, so that block is read before the current entry
        // becomes the open one.
        readUntil(entry.blockOffset);
        open = &entry;
    }
    if (!open) {
        // With no block at all, the directory must end the file. If it ends at 500 in a file of
        // 520 bytes, 20 bytes are reported as belonging to no folder.
        if (expected != fileSize)
            throw ReadError(QStringLiteral("%1 bytes after the directory belong to no folder").arg(fileSize - expected), expected);
        return;
    }
    // The last block has no following offset to close it, so the end of the file does.
    readUntil(fileSize);
}

QJsonObject KindJson(int kind)
{
    return QJsonObject{{QStringLiteral("kindCode"), kind}, {QStringLiteral("kind"), KindName(kind)}};
}

QJsonObject RecordJson(const RecordData& record, const FileData& file)
{
    QJsonObject json = KindJson(record.kind);
    json.insert(QStringLiteral("offset"), record.offset);
    json.insert(QStringLiteral("fieldCount"), record.fields.size());
    QJsonObject fields;
    // The table is not tested for null: the file must come from ReadExportFile, where ReadRecord
    // rejects a kind without a table.
    const QStringList& labels = file.TableOf(record.kind)->labels;
    // Runs over the fields present, not the labels, so an empty record gives an empty object.
    // QJsonObject sorts its keys; the written order is found in the table's labels.
    for (int i = 0; i < record.fields.size(); ++i)
        fields.insert(labels.at(i), record.fields.at(i));
    json.insert(QStringLiteral("fields"), fields);
    return json;
}

}  // namespace

ReadError::ReadError(const QString& description, qint64 offset)
    : DescribedError(description), offset_(offset)
{
}

// The pointer leads into the tables list and holds only until that list changes. Null means that
// no table has this kind.
const TableData* FileData::TableOf(int kind) const
{
    for (const TableData& table : tables)
        if (table.kind == kind)
            return &table;
    return nullptr;
}

FileData ReadExportFile(const QByteArray& bytes)
{
    return ReadExportFile(bytes.constData(), bytes.size());
}

FileData ReadExportFile(const char* data, qint64 size)
{
    FileData file;
    Cursor in(data, size);
    file.header = ReadHeader(in);

    const int tableCount = in.Byte("the table count");
    QSet<int> kinds;
    for (int i = 0; i < tableCount; ++i) {
        file.tables << ReadTable(in, kinds);
        // Added only after the table was read, so that ReadTable compares it with the earlier
        // tables alone.
        kinds.insert(file.tables.last().kind);
    }

    const qint64 countAt = in.Pos();
    file.folderCount = in.Int32("the folder count");
    if (file.folderCount < 0)
        throw ReadError(QStringLiteral("the folder count %1 is negative").arg(file.folderCount), countAt);
    QSet<QString> keys;
    // The count is not used to reserve memory. An entry takes at least 10 bytes, so a huge count
    // in a small file soon ends in a ReadError for missing bytes.
    for (int32_t i = 0; i < file.folderCount; ++i) {
        file.entries << ReadEntry(in);
        const EntryData& entry = file.entries.last();
        if (keys.contains(entry.key))
            throw ReadError(QStringLiteral("the folder %1 has a second entry").arg(entry.key), entry.offset);
        keys.insert(entry.key);
    }

    // Needs every entry in place, since a block's end comes from a later entry's offset.
    ReadBlocks(in, file, size);
    return file;
}

QJsonObject ExportFileJson(const FileData& file)
{
    QJsonArray tables;
    for (const TableData& table : file.tables) {
        QJsonObject json = KindJson(table.kind);
        json.insert(QStringLiteral("offset"), table.offset);
        json.insert(QStringLiteral("labels"), QJsonArray::fromStringList(table.labels));
        json.insert(QStringLiteral("headCount"), table.headCount);
        tables.append(json);
    }
    QJsonArray folders;
    for (const EntryData& entry : file.entries) {
        QJsonObject json = KindJson(entry.kind);
        json.insert(QStringLiteral("offset"), entry.offset);
        json.insert(QStringLiteral("key"), entry.key);
        // The count stored in the directory, which may differ from the number of records listed
        // below it.
        json.insert(QStringLiteral("count"), entry.count);
        json.insert(QStringLiteral("blockOffset"), entry.blockOffset);
        QJsonArray records;
        for (const RecordData& record : entry.records)
            records.append(RecordJson(record, file));
        json.insert(QStringLiteral("records"), records);
        folders.append(json);
    }
    const QJsonObject header{
        {QStringLiteral("magic"), file.header.magic},
        {QStringLiteral("title"), file.header.title},
        {QStringLiteral("date"), file.header.date},
        {QStringLiteral("reserved"), file.header.reserved},
    };
    return QJsonObject{
        {QStringLiteral("header"), header},
        {QStringLiteral("fieldTables"), tables},
        {QStringLiteral("folderCount"), file.folderCount},
        {QStringLiteral("folders"), folders},
    };
}

}  // namespace tw::twf
