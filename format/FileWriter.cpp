/*
 * Writes an export file front to back through one open device, then goes back to fill in numbers
 * known only later. Open() comes first; header, tables, count placeholder and folder entries
 * follow, and the place of each entry's block offset is remembered by key for PatchBlockOffset().
 * Every writing step passes through Step(), which turns a WriteError into a returned Failure, and
 * through Device(), which may put a copying device in front of the file. Commit() ends a file that
 * is to be kept; Discard(), also run by Open() and the destructor, drops it.
 */
#include "format/FileWriter.h"

#include "format/FileFormat.h"
#include "format/WholeFile.h"

#include <QBuffer>
#include <QLocale>
#include <cstring>
#include <limits>

namespace tw::twf {

namespace {

std::unique_ptr<QIODevice> MakeWholeFile(const QString& path)
{
    WholeFile::Options options;
    options.releaseReplaced = true;  // an export file is as large as the mail it holds
    return std::make_unique<WholeFile>(path, options);
}

// Offsets in the file are 32-bit numbers; beyond that they could only be written wrapped.
int32_t FileOffset(qint64 offset)
{
    if (offset > std::numeric_limits<int32_t>::max())
        throw WriteError(QStringLiteral("The export file has grown beyond the 2 GB its offsets can address."));
    return static_cast<int32_t>(offset);
}

// Built in memory first, so a key too long for ShortText fails before the file is touched, and the
// entry's size is known before it is written.
QByteArray EntryBytes(const QString& key, ItemKind kind, int32_t count)
{
    QBuffer entry;
    entry.open(QIODevice::WriteOnly);
    ShortText(entry, key);
    WriteByte(entry, KindCode(kind));
    WriteInt32(entry, count);
    WriteInt32(entry, 0);  // block offset, patched when the folder's block begins
    return entry.data();
}

// An uncommitted file is thrown away whole; nothing reaches the path.
void Close(std::unique_ptr<QIODevice>& device)
{
    if (!device)
        return;
    if (auto* replacing = qobject_cast<WholeFile*>(device.get()))
        replacing->cancelWriting();
    else
        device->close();
    device.reset();
}

}  // namespace

FileWriter::FileWriter(DeviceFactory factory)
    : factory_(factory ? std::move(factory) : DeviceFactory(MakeWholeFile))
{
}

FileWriter::~FileWriter()
{
    Discard();
}

Failure FileWriter::Open(const QString& path)
{
    Discard();
    path_ = path;
    // Positions from an earlier file would send later patches to wrong offsets in the new one.
    entryPositions_.clear();
    foldedPositions_.clear();
    folderCountOffset_ = -1;
    entry_.reset();

    std::unique_ptr<QIODevice> device = factory_(path);
    if (!device->open(QIODevice::WriteOnly)) {
        // Taken before Close() destroys the device that holds the text. file_ is set only after a
        // successful open, so a failed one leaves the writer without a file.
        const QString reason = device->errorString();
        Close(device);
        return WriteError(reason);
    }
    file_ = std::move(device);
    return {};
}

Failure FileWriter::WriteHeader(const QDate& day)
{
    return Step([&day](QIODevice& file) {
        FixedText(file, kMagic, kMagicWidth);
        FixedText(file, kTitle, kTitleWidth);
        // The C locale keeps the digits plain ASCII whatever the user's locale is.
        FixedText(file, QLocale::c().toString(day, QStringLiteral("yyyyMMdd")), kDateWidth);
        FixedText(file, QString(), kReservedWidth);
    });
}

Failure FileWriter::WriteFieldTables()
{
    return Step([](QIODevice& file) {
        WriteByte(file, static_cast<uint8_t>(FieldTables().size()));
        for (const FieldTable& table : FieldTables()) {
            WriteByte(file, KindCode(table.kind));
            WriteByte(file, static_cast<uint8_t>(table.labels.size()));
            for (const QString& label : table.labels)
                ShortText(file, label);
            WriteByte(file, static_cast<uint8_t>(table.headCount));
        }
    });
}

Failure FileWriter::WriteFolderCountPlaceholder()
{
    return Step([this](QIODevice& file) {
        // Noted here for PatchFolderCount(); until then the -1 set by Open() says that there is no
        // placeholder.
        folderCountOffset_ = file.pos();
        WriteInt32(file, 0);
    });
}

Failure FileWriter::BeginFolderEntry(const QString& key, ItemKind kind, int32_t count)
{
    // Cleared outside the step, so that if this entry fails, WriteFolderEntry() cannot write the
    // previous one in its place.
    entry_.reset();
    return Step([&](QIODevice& file) {
        PendingEntry entry{key, EntryBytes(key, kind, count), file.pos()};
        // Called for its check alone: it throws when the entry would end beyond 2 GB, which makes
        // the narrowing cast in WriteFolderEntry() lossless.
        FileOffset(entry.start + entry.bytes.size());
        entry_ = std::move(entry);
    });
}

Failure FileWriter::WriteFolderEntry()
{
    return Step([this](QIODevice& file) {
        if (!entry_)
            throw WriteError(QStringLiteral("The export file has no folder entry to write."));
        SeekTo(file, entry_->start);  // a failed attempt may have left part of the entry
        WriteBytes(file, entry_->bytes);
        // The block offset is the entry's last four bytes. An entry at 810 with a 5-byte key has 1
        // + 5 + 1 + 4 + 4 = 15 bytes, so its field lies at 810 + 15 - 4 = 821.
        SetEntryPosition(entry_->key, static_cast<int32_t>(entry_->start + entry_->bytes.size() - 4));
        entry_.reset();
    });
}

Failure FileWriter::PatchFolderCount(int32_t entries)
{
    return Step([&](QIODevice& file) {
        if (folderCountOffset_ < 0)
            throw WriteError(QStringLiteral("The export file has no folder count to complete."));
        const qint64 end = file.pos();
        SeekTo(file, folderCountOffset_);
        WriteInt32(file, entries);
        // Back to the end, or the next write would overwrite what follows the count.
        SeekTo(file, end);
    });
}

Failure FileWriter::PatchBlockOffset(const QString& key)
{
    return Step([&](QIODevice& file) {
        const int32_t field = GetEntryPosition(key);
        // Zero can stand for "not found" because an entry's key length, kind and count come before
        // its offset field.
        if (field == 0)
            throw WriteError(QStringLiteral("The export file has no entry for the folder %1.").arg(key));
        const qint64 end = file.pos();
        // The block begins at the current end, so this must run before the folder's first record
        // is written. The limit is checked before the position moves.
        const int32_t blockOffset = FileOffset(end);
        SeekTo(file, field);
        WriteInt32(file, blockOffset);
        SeekTo(file, end);
    });
}

void FileWriter::SetEntryPosition(const QString& key, int32_t position)
{
    // Only a new key touches the folded map; setting the same key twice would otherwise make it
    // ambiguous with itself.
    if (!entryPositions_.contains(key)) {
        // A second key of the same letters in another case makes the case-blind lookup
        // ambiguous; it then finds neither.
        const QString folded = key.toCaseFolded();
        foldedPositions_.insert(folded, foldedPositions_.contains(folded) ? QString() : key);
    }
    entryPositions_.insert(key, position);
}

// The exact spelling is tried first, so with both "Inbox" and "INBOX" entered each still finds its
// own entry, while "inbox" gives 0.
int32_t FileWriter::GetEntryPosition(const QString& key) const
{
    const auto exact = entryPositions_.constFind(key);
    if (exact != entryPositions_.constEnd())
        return *exact;
    const QString match = foldedPositions_.value(key.toCaseFolded());
    return match.isEmpty() ? 0 : entryPositions_.value(match, 0);
}

// Writes through to the file and keeps what it wrote from where it began, at the same offsets.
// Its failures read as the file's.
class FileWriter::CopyingDevice final : public QIODevice {
public:
    explicit CopyingDevice(QIODevice& file) : file_(file), start_(file.pos())
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        // Moves only this object's own position, so that pos() agrees with the file's from the
        // first write.
        QIODevice::seek(start_);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 offset) override
    {
        if (!file_.seek(offset)) {
            setErrorString(file_.errorString());
            whole_ = false;
            return false;
        }
        return QIODevice::seek(offset);
    }
    std::optional<QByteArray> Copy() const { return whole_ ? std::optional<QByteArray>(copy_) : std::nullopt; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // Where the bytes belong in the copy: with a start at 1000, a write at 1010 goes to index
        // 10. A seek back within the copied range therefore overwrites the copy just as it does
        // the file.
        const qint64 at = pos() - start_;
        const qint64 written = file_.write(data, size);
        if (written != size) {
            setErrorString(file_.errorString());
            whole_ = false;
        }
        if (written > 0) {
            // Bytes before the start, such as a block offset patched in the directory, reach the
            // file but have no place in the copy, which is then given up.
            if (at < 0) {
                whole_ = false;
            } else {
                if (copy_.size() < at + written)
                    copy_.resize(static_cast<int>(at + written));
                std::memcpy(copy_.data() + at, data, static_cast<size_t>(written));
            }
        }
        return written;
    }

private:
    QIODevice& file_;
    qint64 start_;
    QByteArray copy_;
    bool whole_ = true;
};

QIODevice& FileWriter::Device()
{
    if (!file_)
        throw WriteError(QStringLiteral("No export file is open."));
    // While a copy runs, all steps write through it, so their bytes are recorded without the steps
    // knowing.
    if (copy_)
        return *copy_;
    return *file_;
}

void FileWriter::BeginCopy()
{
    copy_.reset();
    if (file_)
        copy_ = std::make_unique<CopyingDevice>(*file_);
}

std::optional<QByteArray> FileWriter::EndCopy()
{
    // Moved out first, so copying ends here even when the result is empty: no copy was begun, or a
    // write or seek spoiled it.
    const std::unique_ptr<CopyingDevice> copy = std::move(copy_);
    return copy ? copy->Copy() : std::nullopt;
}

Failure FileWriter::AppendBytes(const char* data, qint64 size)
{
    // fromRawData wraps the caller's memory without copying it, so the data must stay valid during
    // the call.
    return Step([&](QIODevice& file) { WriteBytes(file, QByteArray::fromRawData(data, static_cast<int>(size))); });
}

Failure FileWriter::Commit()
{
    if (!file_)
        return {};
    // The copying device refers to the file, so it goes first.
    copy_.reset();
    // The writer gives up the file before committing, so after a failure it has none open and a
    // new attempt starts with Open().
    std::unique_ptr<QIODevice> file = std::move(file_);
    if (auto* replacing = qobject_cast<WholeFile*>(file.get())) {
        if (!replacing->commit())
            return WriteError(replacing->errorString());
        return {};
    }
    file->close();
    return {};
}

void FileWriter::Discard()
{
    copy_.reset();
    Close(file_);
}

Failure FileWriter::Step(const std::function<void(QIODevice&)>& step)
{
    // Only WriteError becomes a Failure; other exceptions pass through to the caller.
    try {
        step(Device());
        return {};
    } catch (const WriteError& error) {
        return error;
    }
}

}  // namespace tw::twf
