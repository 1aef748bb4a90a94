/*
 * Fills a ProfileBox from the store's list of profile names and applies additions and deletions to
 * both. LoadProfileList selects an entry at start-up; when nothing ends up selected it goes on to
 * NewProfile, which also adds later profiles. Selections go through SelectProfileEntry, which runs
 * the selection sequence, so NewProfile and DeleteProfile call it only after the store and the
 * list have been changed.
 */
#include "settings/ProfileList.h"

#include "settings/Keys.h"
#include "settings/SettingsStore.h"

namespace tw {

int FindProfileEntry(const QStringList& entries, const QString& name)
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool SelectProfileByName(ProfileBox& box, const QString& name)
{
    const int index = FindProfileEntry(box.ProfileEntries(), name);
    if (index < 0)
        return false;
    box.SelectProfileEntry(index);
    return true;
}

void LoadProfileList(SettingsStore& store, Ui& ui, ProfileBox& box)
{
    box.ClearProfileEntries();
    const auto profiles = store.ListSection(keys::SectionProfiles);
    if (!profiles.isEmpty()) {
        for (const SettingsStore::Entry& profile : profiles)
            box.AppendProfileEntry(profile.first);
        const QString last = keys::ReadKey(store, keys::SectionSettings, keys::LastProfile);
        if (!SelectProfileByName(box, last))
            box.SelectProfileEntry(0);
    }
    // Tests the selection, not the list, so an empty store ends up in the first run. If the user
    // cancels there, the box stays without a profile.
    if (box.SelectedProfileEntry() >= 0)
        return;

    box.PrepareFirstRun();
    ui.MsgBox(QStringLiteral("You do not have any profiles defined yet. Please specify one in the next dialog."),
              MsgButtons::OK, MsgIcon::Information, QStringLiteral("Profile"));
    NewProfile(store, ui, box);
}

bool NewProfile(SettingsStore& store, Ui& ui, ProfileBox& box)
{
    const QString name = ui.InputBox(QStringLiteral("Enter a new name for your profile"),
                                     QStringLiteral("New profile"));
    if (name.isEmpty())
        return false;
    const QStringList entries = box.ProfileEntries();
    // Full upper-casing is wider than the comparison in FindProfileEntry: "Straße" and "STRASSE"
    // clash here, because ß becomes SS.
    const QString capitals = name.toUpper();
    for (const QString& entry : entries) {
        if (entry.toUpper() == capitals) {
            // The quote before the name has no partner: the message reads as it always has.
            ui.MsgBox(QStringLiteral("Profile named '") + name + QStringLiteral(" already exists, please choose another name"),
                      MsgButtons::OK, MsgIcon::Critical, QStringLiteral("New profile"));
            return false;
        }
    }
    store.WriteSetting(keys::SectionProfiles, name, keys::ProfileListValue);
    box.AppendProfileEntry(name);
    // The entries were copied before the append, so their count is the new entry's index: with two
    // old entries, index 2.
    box.SelectProfileEntry(static_cast<int>(entries.size()));
    return true;
}

bool DeleteProfile(SettingsStore& store, Ui& ui, ProfileBox& box)
{
    const int index = box.SelectedProfileEntry();
    if (index < 0)
        return false;
    const QString name = box.ProfileEntries().at(index);
    if (name.isEmpty())
        return false;
    if (ui.MsgBox(QStringLiteral("Are you sure you want to delete profile '") + name + QStringLiteral("' ?"),
                  MsgButtons::YesNo, MsgIcon::Question, QStringLiteral("Delete profile"))
        != MsgAnswer::Yes)
        return false;
    // The section goes before the name: if only the first removal succeeds, the profile is still
    // listed and can be deleted again, whereas the other order could leave a section that no entry
    // leads to.
    store.RemoveSection(keys::ProfileSection(name));
    store.RemoveSetting(keys::SectionProfiles, name);
    box.RemoveProfileEntry(index);
    if (!box.ProfileEntries().isEmpty())
        box.SelectProfileEntry(0);
    return true;
}

}  // namespace tw
