#pragma once

// The program-wide settings of the settings dialog: start on connection with the handheld
// (optionally exporting a profile and closing afterwards) and the file-extension filter for
// attachments, whose controls are never shown and whose settings nothing else reads. The dialog
// hands its controls over as a DialogSettings value; these procedures move it to and from the
// settings store and write the command line that `tidewell --on-connect` runs.

#include "common/Ui.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

class RegistryStore;
class SettingsStore;

struct DialogSettings {
    bool AutoStartWithActiveSync = false;  // chkAutoStartWithActiveSync
    bool AutoStartProfile = false;         // chkAutoStartProfile
    bool AutoStartClose = false;           // chkAutoStartClose
    bool AttExtFilter = false;             // chkAttExtFilter
    bool ItemCache = true;                 // chkItemCache: exports keep the item cache
    QString AutoStartProfileName;          // cmbAutoStartProfile; empty when it has no entries
    QString AttExtFilterList;              // lstAttExt as stored: extensions joined by ";"
};

// A stored check state read leniently as a whole number: checked for 1, clear for anything else,
// also for a text that holds no number.
bool ReadDialogCheck(const QString& text);

// The stored settings, each with its default when missing.
DialogSettings ReadDialogSettings(const SettingsStore& store);

// The extension list cut at each ";": pieces are not trimmed, an empty piece between two ";" or
// before a leading ";" is kept, a trailing ";" adds nothing.
QStringList SplitExtensionList(const QString& text);

// The entries in their order, each trimmed of blanks, with ";" in front of an entry only when
// the text built so far is not empty (so empty entries at the front disappear).
QString JoinExtensionList(const QStringList& entries);

// Where an entry goes in the sorted extension list: after every entry that is not greater,
// letter case ignored.
int SortedExtensionPosition(const QStringList& sorted, const QString& entry);

// The entry that a typed extension adds: trimmed, a leading "." dropped and trimmed again. None
// when nothing was typed.
std::optional<QString> TypedExtension(const QString& typed);

// The command line registered for start on connection: the program's path in double quotes,
// then " /export /profile=" and the profile's name when a profile is exported, and " /close"
// when in addition the program closes after it.
QString AutoStartCommandLine(const QString& programPath, bool exportProfile, const QString& profileName,
                             bool closeAfter);

// Stores the settings and writes the command line (or "-" when start on connection is off).
// The store is written first, so that its settings stay saved when the command line cannot be
// written; that failure is shown once.
void SaveDialogSettings(SettingsStore& store, RegistryStore& registry, Ui& ui, const DialogSettings& settings,
                        const QString& programPath);

}  // namespace tw
