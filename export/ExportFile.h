#pragma once

// The export file of the current profile, as the run and the export command see it: the path
// from the profile's settings (GetExportPath), the file's operations with their failures shown
// in an OK box through the Ui, and the retry of a folder entry's write. The layout itself, the
// atomic replacing and the entry positions are the format writer's (twf::FileWriter).
//
// Order of one run:
//   OpenExportFile()                    header and field tables
//   WriteFolderCountPlaceholder()       at offset 806
//   WriteFolderEntry(key, kind, count)  once per exported folder
//   PatchFolderCount(entries)
//   per entry: PatchBlockOffset(key), then the folder's records through Writer().Device()
//   completed: CloseExportFile()        puts the file in place of the old one
//   stopped:   DeleteExportFile()       discards it; the old file stays
//
// Every operation that writes shows the failure's description in an OK box through the Ui and
// returns false; none of them throws.

#include "common/Clock.h"
#include "common/ItemKind.h"
#include "common/ProgramState.h"
#include "common/Ui.h"
#include "format/FileWriter.h"
#include "settings/SettingsStore.h"

#include <QString>
#include <cstdint>

namespace tw {

// The current profile's output folder, ending in "/": "SyncPath", or the program's folder when
// it is missing or empty (never the root directory).
QString ProfileExportFolder(SettingsStore& settings, const ProgramState& state);
// The current profile's base name: "OutputName", or the profile's name when it is missing or
// empty. A "/" in it becomes "_", so that the file stays in the output folder whatever the
// name holds ("../x" gives ".._x").
QString ProfileExportName(SettingsStore& settings, const ProgramState& state);

class ExportFile {
public:
    // Makes the device that a new export file is written to (see twf::FileWriter).
    using DeviceFactory = twf::FileWriter::DeviceFactory;

    // Attempts of a folder entry's write before WriteFolderEntry gives up (a full disk does not
    // empty itself while the user clicks OK).
    static constexpr int kMaxEntryAttempts = 3;

    ExportFile(ProgramState& state, SettingsStore& settings, Ui& ui, const Clock& clock,
               DeviceFactory factory = {});
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // ProfileExportFolder + ProfileExportName + ".twf"; a stored folder without the final "/" is
    // completed and saved back. Read afresh at every call.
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
    bool WriteFolderEntry(const QString& key, ItemKind kind, int32_t count);
    // Writes the number of entries at the noted offset and returns to the end.
    bool PatchFolderCount(int32_t entries);
    // Writes the current end E at GetEntryPosition(key) and returns to E, where the folder's
    // records follow. False for a key without an entry.
    bool PatchBlockOffset(const QString& key);

    // 0 when the key has no entry in the current file (see twf::FileWriter).
    int32_t GetEntryPosition(const QString& key) const { return writer_.GetEntryPosition(key); }

    // Whether a file is open for writing.
    bool IsOpen() const { return writer_.IsOpen(); }
    // The open file, for the record writers.
    twf::FileWriter& Writer() { return writer_; }

    // Closes the file and puts it in place of the one at the export path; false, after showing
    // the description, when it cannot (the old file then stays). Closing without an open file
    // does nothing.
    bool CloseExportFile();
    // Closes and discards an unfinished file, if one is open; the file at the export path is left
    // alone, and so are the attachment files beside it. Never reports a failure.
    void DeleteExportFile();

    // The description of the last failure shown, for the run's result to name.
    const QString& LastFailure() const { return lastFailure_; }

private:
    // True when the step went through; otherwise shows its failure in an OK box.
    bool Succeeded(const twf::Failure& failure);

    ProgramState& state_;
    SettingsStore& settings_;
    Ui& ui_;
    const Clock& clock_;
    twf::FileWriter writer_;
    QString lastFailure_;
};

}  // namespace tw
