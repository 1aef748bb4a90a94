/*
 * Converts between the texts of a profile's section in the store and the option values and folder
 * checks shown on screen. Reading is tolerant: a text that ReadCheckState or ReadTruthValue cannot
 * interpret gives no value, and the caller then leaves the shown state alone. Saving writes the
 * options and hands over to SaveProfileFolders within one batch. Folder checks are kept under the
 * node's key, with the item type under a second key derived from it.
 */
#include "settings/ProfileRecords.h"

#include "settings/Keys.h"
#include "settings/SettingsStore.h"

#include <algorithm>

namespace tw {

std::optional<CheckState> ReadCheckState(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // The range test must precede the cast, since the enum has only 0 to 2. " 2 " gives Grey; "3",
    // "1.0" and an empty text give none.
    if (!ok || value < 0 || value > 2)
        return std::nullopt;
    return static_cast<CheckState>(value);
}

std::optional<bool> ReadTruthValue(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    // Numbers are tried after the words: "-1" and "0.5" are true, "0.0" is false, and an empty
    // text fails the conversion and gives none.
    const double number = trimmed.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return number != 0;
}

QString CheckStateText(CheckState state)
{
    // The enum's numbers are the stored format, so renumbering it would change the meaning of
    // profiles already saved.
    return QString::number(static_cast<int>(state));
}

ProfileOptions ReadProfileOptions(const SettingsStore& store, const QString& profile, ProfileOptions shown)
{
    const QString section = keys::ProfileSection(profile);
    const auto read = [&](const keys::Key& key) { return keys::ReadKey(store, section, key); };
    const auto readCheck = [&](const keys::Key& key, CheckState& box) {
        if (const auto state = ReadCheckState(read(key)))
            box = *state;
    };

    readCheck(keys::CheckDate, shown.CheckDate);
    shown.Periods = read(keys::Periods);
    const QString unit = read(keys::PeriodType);
    // The match is exact, letter case included, although CalcPeriodDays accepts any case. The two
    // free-text options are taken over unchecked.
    if (std::find(keys::PeriodTypes.begin(), keys::PeriodTypes.end(), unit) != keys::PeriodTypes.end())
        shown.PeriodType = unit;
    readCheck(keys::Att, shown.Att);
    shown.AttSize = read(keys::AttSize);
    readCheck(keys::AutoRefresh, shown.AutoRefresh);
    return shown;
}

void ReadProfileFolders(const SettingsStore& store, const QString& profile, ProfileNodes& nodes,
                        StatusSink& status, BusyPointer& pointer)
{
    if (profile.isEmpty())
        return;
    status.ShowStatus(QStringLiteral("Reading profile..."));
    {
        // The inner block ends the busy scope before the final status is shown.
        const BusyPointerScope busy(pointer);
        const QString section = keys::ProfileSection(profile);
        for (int i = 1; i <= nodes.Count(); ++i) {
            // The default stands in for a missing key, because SaveProfileFolders stores nothing
            // for an unchecked node.
            const QString stored = store.ReadSetting(section, nodes.NodeKey(i), keys::FolderUnchecked);
            if (const auto checked = ReadTruthValue(stored))
                nodes.SetNodeChecked(i, *checked);
        }
    }
    status.ShowStatus(QStringLiteral("Profile read."));
}

void SaveProfile(SettingsStore& store, const QString& profile, const ProfileOptions& options,
                 const ProfileNodes& nodes, StatusSink& status, BusyPointer& pointer)
{
    // SaveProfileFolders opens a batch of its own, which only raises the depth from 1 to 2; the
    // commit comes when this outer one is destroyed. If its transaction cannot begin, each write
    // runs in its own.
    const SettingsStore::Batch batch(store);
    const QString section = keys::ProfileSection(profile);
    store.WriteSetting(section, keys::CheckDate.name, CheckStateText(options.CheckDate));
    store.WriteSetting(section, keys::Periods.name, options.Periods);
    store.WriteSetting(section, keys::PeriodType.name, options.PeriodType);
    store.WriteSetting(section, keys::AutoRefresh.name, CheckStateText(options.AutoRefresh));
    store.WriteSetting(section, keys::Att.name, CheckStateText(options.Att));
    store.WriteSetting(section, keys::AttSize.name, options.AttSize);
    SaveProfileFolders(store, profile, nodes, status, pointer);
}

void SaveProfileFolders(SettingsStore& store, const QString& profile, const ProfileNodes& nodes,
                        StatusSink& status, BusyPointer& pointer)
{
    if (profile.isEmpty())
        return;
    status.ShowStatus(QStringLiteral("Saving profile..."));
    // Declared before the batch and so destroyed after it: when this batch is the outermost, its
    // commit still falls within the busy scope.
    const BusyPointerScope busy(pointer);
    // Thousands of folders are one transaction, not one each.
    const SettingsStore::Batch batch(store);
    const QString section = keys::ProfileSection(profile);
    for (int i = 1; i <= nodes.Count(); ++i) {
        const QString key = nodes.NodeKey(i);
        if (nodes.IsNodeChecked(i)) {
            store.WriteSetting(section, key, keys::FolderChecked);
            store.WriteSetting(section, keys::FolderTypeKey(key), nodes.NodeItemType(i));
        } else {
            // Both keys go together, so no item type is left behind for an unchecked folder.
            // Removing a key that was never stored returns false, which does not matter here.
            store.RemoveSetting(section, key);
            store.RemoveSetting(section, keys::FolderTypeKey(key));
        }
    }
}

void SaveLastProfile(SettingsStore& store, const QString& profile)
{
    // LoadProfileList looks this name up at start-up; one that matches no entry makes it select
    // the first.
    store.WriteSetting(keys::SectionSettings, keys::LastProfile.name, profile);
}

}  // namespace tw
