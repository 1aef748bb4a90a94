#pragma once

// The profile list of the main window (cmbProfile): filled at start-up with the last profile
// selected, or the first run when there is none; profiles added and deleted. The window
// implements ProfileBox over its combo box; selecting an entry there runs the profile selection
// sequence.

#include "common/Ui.h"

#include <QString>
#include <QStringList>

namespace tw {

class SettingsStore;

class ProfileBox {
public:
    virtual ~ProfileBox() = default;
    // The entries in their order; the list is never sorted.
    virtual QStringList ProfileEntries() const = 0;
    // The selected entry's index, -1 when none is selected.
    virtual int SelectedProfileEntry() const = 0;
    virtual void ClearProfileEntries() = 0;
    virtual void AppendProfileEntry(const QString& name) = 0;
    virtual void RemoveProfileEntry(int index) = 0;
    // Selects the entry; the profile selection sequence runs for it.
    virtual void SelectProfileEntry(int index) = 0;
    // The first run, before its first dialog: the splash out of the way and the link made.
    virtual void PrepareFirstRun() = 0;
};

// The index of the entry whose text equals the name without regard to letter case; -1 if none.
int FindProfileEntry(const QStringList& entries, const QString& name);

// Selects the entry with that name (letter case ignored), which runs the selection sequence.
// False, with nothing changed, when no entry has it.
bool SelectProfileByName(ProfileBox& box, const QString& name);

// Fills the box from the store's "Profiles" section and selects the last profile, else the
// first; with no profile at all runs the first run, which asks for one.
void LoadProfileList(SettingsStore& store, Ui& ui, ProfileBox& box);

// Asks for a name and adds the profile; a name that differs from an entry only in letter case is
// refused. True when a profile was added (and selected).
bool NewProfile(SettingsStore& store, Ui& ui, ProfileBox& box);

// Asks, then removes the current profile's section and its name, and selects the first profile
// left. True when a profile was deleted.
bool DeleteProfile(SettingsStore& store, Ui& ui, ProfileBox& box);

}  // namespace tw
