#pragma once

// The writer of an export file's fixed parts: the one open file (ExportFileNo), the remembered
// positions of the entries' block-offset fields (EntryPositions), the header, the field tables,
// the folder directory and its two kinds of 4-byte patch. The record writers append to Device().
//
// It is given a path and makes the device for it (by default a WholeFile, which replaces the
// old file atomically); it returns what went wrong and shows nothing. Whether the new file takes
// the old one's place is the caller's explicit choice: Commit() puts it at the path, Discard()
// throws it away and leaves the path as it was.
//
// Order of one file:
//   Open(path), WriteHeader(day), WriteFieldTables()
//   WriteFolderCountPlaceholder()               at offset 806
//   per folder: BeginFolderEntry(key, kind, count), then WriteFolderEntry() until it succeeds
//   PatchFolderCount(entries)
//   per entry: PatchBlockOffset(key), then the folder's records through Device()
//   Commit() or Discard()

#include "common/ItemKind.h"
#include "format/Encodings.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tw::twf {

// What a step gives back: nothing when it went through, else the failure to tell the user.
using Failure = std::optional<WriteError>;

class FileWriter {
public:
    // Makes the device that a new export file is written to, not yet open, for its path.
    // The default makes a WholeFile; tests hand in buffers or devices that fail.
    using DeviceFactory = std::function<std::unique_ptr<QIODevice>(const QString& path)>;

    explicit FileWriter(DeviceFactory factory = {});
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Starts a new file for the path (discarding any unfinished one) and empties EntryPositions.
    // A device that does not open is discarded and its reason returned.
    Failure Open(const QString& path);
    // The 80-byte header, dated with the given day.
    Failure WriteHeader(const QDate& day);
    // The table count and the six field tables.
    Failure WriteFieldTables();

    // Notes the write offset (806 in a run) and writes the 4-byte FolderCount as 0.
    Failure WriteFolderCountPlaceholder();
    // Encodes one entry of 10 + k bytes for the current end of the file, without writing it. A
    // key over 255 characters, or an entry beyond what 32-bit offsets address, fails here.
    Failure BeginFolderEntry(const QString& key, ItemKind kind, int32_t count);
    // Writes the begun entry from its start, over whatever a failed attempt left, and remembers
    // where its block offset goes. After a failure it may be called again.
    Failure WriteFolderEntry();
    // Writes the number of entries at the noted offset and returns to the end.
    Failure PatchFolderCount(int32_t entries);
    // Writes the current end E at GetEntryPosition(key) and returns to E, where the folder's
    // records follow. Fails for a key without an entry.
    Failure PatchBlockOffset(const QString& key);

    // Keys are kept as given: folders whose names differ only in letter case are two folders
    // here, each with its own entry. A key written in another case still finds its entry when
    // no other entry has the same letters. 0 means no entry in the current file.
    void SetEntryPosition(const QString& key, int32_t position);
    int32_t GetEntryPosition(const QString& key) const;

    // Whether a file is open for writing.
    bool IsOpen() const { return file_ != nullptr; }
    // The path of the open file, or of the last one opened.
    const QString& Path() const { return path_; }
    // The open file, positioned at its end, for the record writers. Throws WriteError when no
    // file is open.
    QIODevice& Device();

    // From now until EndCopy, Device() keeps a copy of what is written through it, as it stands
    // in the file (a write repeated over a failed one replaces it): a record written once, to be
    // written again from the copy by a later run.
    void BeginCopy();
    // The bytes written through Device() since BeginCopy, as they stand in the file; none when a
    // write failed or went before where the copy began.
    std::optional<QByteArray> EndCopy();
    // Appends bytes at the current end, as a record writer would have written them.
    Failure AppendBytes(const char* data, qint64 size);

    // Closes the file and puts it at its path, in place of what stood there. Nothing to do
    // without an open file. On failure the new file is gone and the old one stays.
    Failure Commit();
    // Closes and throws away an unfinished file, if one is open; the path is left as it was,
    // and so are the attachment files beside it.
    void Discard();

private:
    Failure Step(const std::function<void(QIODevice&)>& step);

    DeviceFactory factory_;
    class CopyingDevice;
    std::unique_ptr<QIODevice> file_;  // ExportFileNo
    std::unique_ptr<CopyingDevice> copy_;  // between BeginCopy and EndCopy
    QString path_;
    QHash<QString, int32_t> entryPositions_;   // EntryPositions, by the key as given
    QHash<QString, QString> foldedPositions_;  // case-folded key -> the key; empty: ambiguous
    qint64 folderCountOffset_ = -1;
    struct PendingEntry {
        QString key;
        QByteArray bytes;
        qint64 start = 0;
    };
    std::optional<PendingEntry> entry_;
};

}  // namespace tw::twf
