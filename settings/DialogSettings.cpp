#include "DialogSettings.h"

#include "common/Numbers.h"
#include "common/Text.h"
#include "settings/Keys.h"
#include "settings/Registry.h"
#include "settings/SettingsStore.h"

namespace tw {

namespace {

QLatin1String CheckText(bool checked)
{
    return checked ? keys::Checked : keys::Unchecked;
}

}  // namespace

bool ReadDialogCheck(const QString& text)
{
    // Rounding comes before the comparison, with halves going to the even neighbour: "1.4" counts
    // as checked, while "0.5" becomes 0 and "1.5" becomes 2, so both are clear.
    return RoundHalfEven(Val(text)) == 1;
}

DialogSettings ReadDialogSettings(const SettingsStore& store)
{
    const auto read = [&store](const keys::Key& key) { return keys::ReadKey(store, keys::SectionSettings, key); };
    DialogSettings settings;
    settings.AutoStartWithActiveSync = ReadDialogCheck(read(keys::AutoStartWithActiveSync));
    settings.AutoStartProfile = ReadDialogCheck(read(keys::AutoStartProfile));
    settings.AutoStartClose = ReadDialogCheck(read(keys::AutoStartClose));
    settings.AttExtFilter = ReadDialogCheck(read(keys::AttExtFilter));
    settings.ItemCache = ReadDialogCheck(read(keys::ItemCache));
    settings.AutoStartProfileName = read(keys::AutoStartProfileName);
    settings.AttExtFilterList = read(keys::AttExtFilterList);
    return settings;
}

QStringList SplitExtensionList(const QString& text)
{
    QStringList pieces;
    QString rest = text;
    // "doc;;xls;" gives "doc", "" and "xls": the last cut leaves the rest empty, which ends the
    // loop before another piece is added. An empty text gives an empty list.
    while (!rest.isEmpty()) {
        const int semicolon = rest.indexOf(QLatin1Char(';'));
        if (semicolon < 0) {
            pieces << rest;
            break;
        }
        pieces << rest.left(semicolon);
        rest = rest.mid(semicolon + 1);
    }
    return pieces;
}

QString JoinExtensionList(const QStringList& entries)
{
    QString joined;
    for (const QString& entry : entries) {
        // The test looks at the text built so far, not at the entry: "", " doc ", "" joins to
        // "doc;", and SplitExtensionList then returns just "doc".
        if (!joined.isEmpty())
            joined += QLatin1Char(';');
        joined += TrimBlanks(entry);
    }
    return joined;
}

int SortedExtensionPosition(const QStringList& sorted, const QString& entry)
{
    int position = 0;
    // The list must already be in case-insensitive order, since the scan stops at the first
    // greater entry. For "doc", "GIF", "txt" the entry "gif" gets position 2, behind its equal; an
    // entry greater than all gets the list's size, which is still valid for inserting.
    while (position < sorted.size() && sorted.at(position).compare(entry, Qt::CaseInsensitive) <= 0)
        ++position;
    return position;
}

std::optional<QString> TypedExtension(const QString& typed)
{
    if (typed.isEmpty())
        return std::nullopt;
    QString extension = TrimBlanks(typed);
    // One dot goes, no more: ". txt" becomes "txt", but "..txt" becomes ".txt".
    if (extension.startsWith(QLatin1Char('.')))
        extension = TrimBlanks(extension.mid(1));
    return extension;
}

QString AutoStartCommandLine(const QString& programPath, bool exportProfile, const QString& profileName,
                             bool closeAfter)
{
    // The quotes keep a program path with blanks together as one argument.
    QString line = QLatin1Char('"') + programPath + QLatin1Char('"');
    if (exportProfile) {
        line += QStringLiteral(" /export /profile=") + profileName;
        // Nested on purpose: closeAfter has no effect unless a profile is exported.
        if (closeAfter)
            line += QStringLiteral(" /close");
    }
    return line;
}

void SaveDialogSettings(SettingsStore& store, RegistryStore& registry, Ui& ui, const DialogSettings& settings,
                        const QString& programPath)
{
    const auto write = [&store](const keys::Key& key, const QString& value) {
        store.WriteSetting(keys::SectionSettings, key.name, value);
    };
    write(keys::AutoStartWithActiveSync, CheckText(settings.AutoStartWithActiveSync));
    write(keys::AutoStartProfile, CheckText(settings.AutoStartProfile));
    write(keys::AutoStartClose, CheckText(settings.AutoStartClose));
    write(keys::AttExtFilter, CheckText(settings.AttExtFilter));
    write(keys::ItemCache, CheckText(settings.ItemCache));
    write(keys::AutoStartProfileName, settings.AutoStartProfileName);
    write(keys::AttExtFilterList, settings.AttExtFilterList);

    if (settings.AutoStartWithActiveSync) {
        const QString commandLine = AutoStartCommandLine(programPath, settings.AutoStartProfile,
                                                         settings.AutoStartProfileName, settings.AutoStartClose);
        Registry::CreateRegistryKey(registry, autostart::Root, autostart::KeyPath);
        Registry::SetRegistryValue(registry, ui, autostart::Root, autostart::KeyPath, autostart::ValueName,
                                   commandLine);
    } else {
        Registry::SetRegistryValue(registry, ui, autostart::Root, autostart::KeyPath, autostart::ValueName,
                                   autostart::Off);
    }
}

}  // namespace tw
