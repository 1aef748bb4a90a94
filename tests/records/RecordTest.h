#pragma once

// Helpers of the record writer tests: items from the memory source, a writer run into a buffer,
// and a record read back field by field.

#include "records/modExportBin.h"
#include "support/MemorySource.h"
#include "support/ScriptedUi.h"

#include "common/Ansi.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>
#include <QtEndian>
#include <initializer_list>
#include <memory>

namespace tw::test {

using Writer = bool (*)(const RecordContext&, outlook::Item*);

inline QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

inline QStringList Repeated(int times, const QString& text)
{
    QStringList list;
    for (int i = 0; i < times; ++i)
        list << text;
    return list;
}

// One folder of the memory source; items are added to it and read back through the interface.
struct MemoryItems {
    MemoryItems() : folder(app->AddStore("Store").AddFolder("Folder")) {}

    memory::MemoryItem& Add(const char* className) { return folder.AddItem(className); }
    // The item at a 1-based index, as the run gets it.
    std::unique_ptr<outlook::Item> Get(int index = 1)
    {
        return app->SessionFolders()->Item(1)->GetFolders()->Item(1)->GetItems()->Item(index);
    }

    std::shared_ptr<memory::MemoryApplication> app = std::make_shared<memory::MemoryApplication>();
    memory::MemoryFolder& folder;
};

// A record as far as its bytes go: the kind, the field count and every whole field. Clean when
// the bytes end exactly after the last whole field.
struct Parsed {
    int kind = -1;
    int fieldCount = -1;
    QStringList fields;
    bool clean = false;
};

inline Parsed Parse(const QByteArray& bytes)
{
    Parsed record;
    int pos = 0;
    const auto left = [&] { return bytes.size() - pos; };
    if (left() >= 1)
        record.kind = static_cast<unsigned char>(bytes.at(pos++));
    if (left() >= 1)
        record.fieldCount = static_cast<unsigned char>(bytes.at(pos++));
    while (left() >= 2) {
        const int16_t length = qFromLittleEndian<int16_t>(bytes.constData() + pos);
        if (length < 0 || left() < 2 + length)
            return record;
        record.fields << FromAnsi(bytes.mid(pos + 2, length));
        pos += 2 + length;
    }
    record.clean = left() == 0;
    return record;
}

struct Written {
    bool result = false;
    QByteArray bytes;
    Parsed record;
    QList<ExportWarning> warnings;  // what the record could not write whole
};

// Runs a writer into a fresh buffer.
inline Written WriteWith(Writer writer, outlook::Item* item, Ui& ui, const AttachmentOptions& options = {})
{
    Written written;
    QBuffer buffer(&written.bytes);
    buffer.open(QIODevice::WriteOnly);
    written.result = writer(RecordContext{buffer, ui, options, &written.warnings}, item);
    buffer.close();
    written.record = Parse(written.bytes);
    return written;
}

}  // namespace tw::test
