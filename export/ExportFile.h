#pragma once

// The export file being written: the one open file (ExportFileNo), the remembered positions of
// the entries' block-offset fields (EntryPositions), and the operations that open, close and
// discard the file and write its fixed parts and its two kinds of 4-byte patch.
//
// Replacing is atomic (WholeFile): the file is written into a temporary file of its own in
// the export folder and takes the place of the old file only when CloseExportFile finishes a run
// that is still active. A run that fails or is cancelled leaves the previous file at the export
// path as it was, and no temporary file behind; one that is killed leaves one that the next
// export to the same path removes. The new file has mode 0600; a link at the export path is
// replaced, never followed.
//
// Order of one run:
//   OpenExportFile()                    header and field tables
//   WriteFolderCountPlaceholder()       at offset 806
//   WriteFolderEntry(key, kind, count)  once per exported folder
//   PatchFolderCount(entries)
//   per entry: PatchBlockOffset(key), then the folder's records through ExportFileNo()
//   CloseExportFile()                   puts the file in place while ProgramState::ExportActive
//   (stopped: CloseExportFile() and/or DeleteExportFile(); the old file stays)
//
// Every operation that writes shows the failure's description in an OK box through the Ui and
// returns false; none of them throws.

#include "common/Clock.h"
#include "common/ProgramState.h"
#include "common/Ui.h"
#include "settings/SettingsStore.h"

#include <QHash>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace tw {

class ExportFile {
public:
    // Makes the device that a new export file is written to, not yet open, for the export path.
    // The default writes a WholeFile; tests hand in buffers or devices that fail.
    using DeviceFactory = std::function<std::unique_ptr<QIODevice>(const QString& path)>;

    // Attempts of a folder entry's write before WriteFolderEntry gives up (a full disk does not
    // empty itself while the user clicks OK).
    static constexpr int kMaxEntryAttempts = 3;

    ExportFile(ProgramState& state, SettingsStore& settings, Ui& ui, const Clock& clock,
               DeviceFactory factory = {});
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Folder + base name + ".twf" of the current profile: "SyncPath" (default the program's
    // folder and "/"; a stored folder without the final "/" is completed and saved back) and
    // "OutputName" (default the profile's name). Read afresh at every call.
    QString GetExportPath();

    // Starts a new file for the export path (discarding any unfinished one), empties
    // EntryPositions, writes header and field tables. False after an open or write failure; the
    // unfinished file is then discarded.
    bool OpenExportFile();
    // The 80-byte header, dated with the clock's local day.
    bool WriteFileHeader();
    // The table count and the six field tables.
    bool WriteFieldTables();

    // Notes the write offset (806 in a run) and writes the 4-byte FolderCount as 0.
    bool WriteFolderCountPlaceholder();
    // One entry of 10 + k bytes; remembers where its block offset goes. A failed write is shown
    // and the whole entry written again from its start, up to kMaxEntryAttempts times; then
    // false, and the run must stop (the file holds a partial entry). A key over 255 characters
    // is shown once and gives false without a write.
    bool WriteFolderEntry(const QString& key, int kind, int32_t count);
    // Writes the number of entries at the noted offset and returns to the end.
    bool PatchFolderCount(int32_t entries);
    // Writes the current end E at GetEntryPosition(key) and returns to E, where the folder's
    // records follow. False for a key without an entry.
    bool PatchBlockOffset(const QString& key);

    // Keys are kept as given: folders whose names differ only in letter case are two folders
    // here, each with its own entry. A key written in another case still finds its entry when
    // no other entry has the same letters. 0 means no entry in the current file.
    void SetEntryPosition(const QString& key, int32_t position);
    int32_t GetEntryPosition(const QString& key) const;

    // Whether a file is open for writing.
    bool IsOpen() const { return file_ != nullptr; }
    // The open file, positioned at its end, for the record writers. Throws WriteError when no
    // file is open.
    QIODevice& ExportFileNo();

    // Closes the file. While the run is active (ProgramState::ExportActive) the finished file
    // replaces the one at the export path; false, after showing the description, when it cannot.
    // A run that was stopped (ExportActive cleared) has its unfinished file discarded instead,
    // so that the described ending "CloseExportFile, then DeleteExportFile" keeps the old file.
    // Closing without an open file does nothing.
    bool CloseExportFile();
    // Closes and discards an unfinished file, if one is open; the file at the export path is left
    // alone, and so are the attachment files beside it. Never reports a failure.
    void DeleteExportFile();

private:
    bool Guarded(const std::function<void(QIODevice&)>& step);
    void ShowFailure(const QString& description);
    void Discard(std::unique_ptr<QIODevice>& device);

    ProgramState& state_;
    SettingsStore& settings_;
    Ui& ui_;
    const Clock& clock_;
    DeviceFactory factory_;
    std::unique_ptr<QIODevice> file_;     // ExportFileNo
    QHash<QString, int32_t> entryPositions_;  // EntryPositions, by the key as given
    QHash<QString, QString> foldedPositions_;  // case-folded key -> the key; empty: ambiguous
    qint64 folderCountOffset_ = -1;
};

}  // namespace tw
