#pragma once

// Every section and key the program keeps in the settings store, with the value that stands for
// a missing one. Names compare without regard to case in the store, so the spelling here is
// only the one a new entry is first written with.

#include "common/Text.h"
#include "settings/SettingsStore.h"

#include <QLatin1String>
#include <QString>
#include <array>

namespace tw::keys {

// A key and the value read when it is missing.
struct Key {
    QLatin1String name;
    QLatin1String defaultValue;
};

template <std::size_t N, std::size_t M>
constexpr Key MakeKey(const char (&name)[N], const char (&defaultValue)[M])
{
    return {Latin1(name), Latin1(defaultValue)};
}

// The store belongs to this application name.
inline constexpr QLatin1String Application = Latin1("Quaymere");

// Check states as a check box's state is written: clear or checked.
inline constexpr QLatin1String Unchecked = Latin1("0");
inline constexpr QLatin1String Checked = Latin1("1");

// --- Section "Settings" ---
inline constexpr QLatin1String SectionSettings = Latin1("Settings");

inline constexpr Key LastProfile = MakeKey("LastProfile", "");
// "1" while the one-time reminder about the mail program's security prompt is due, "0" after.
inline constexpr Key OutlookSecurityWarning = MakeKey("Outlook_Security_Warning", "1");
inline constexpr Key AutoStartWithActiveSync = MakeKey("AutoStartWithActiveSync", "0");
inline constexpr Key AutoStartProfile = MakeKey("AutoStartProfile", "0");
inline constexpr Key AutoStartClose = MakeKey("AutoStartClose", "0");
inline constexpr Key AttExtFilter = MakeKey("AttExtFilter", "0");
inline constexpr Key AutoStartProfileName = MakeKey("AutoStartProfileName", "");
inline constexpr Key AttExtFilterList =
    MakeKey("AttExtFilterList", "doc;xls;mdb;gif;tif;jpg;htm;html;txt;me;lst");
// The store directories the data source links, separated by ":"; empty means the usual places.
inline constexpr Key Stores = MakeKey("Stores", "");
// "1" while exports keep the item cache of repeat exports, "0" to read every item every time.
inline constexpr Key ItemCache = MakeKey("ItemCache", "1");

// --- Section "Profiles": one key per profile name, each with the empty value ---
inline constexpr QLatin1String SectionProfiles = Latin1("Profiles");
inline constexpr QLatin1String ProfileListValue = Latin1("");

// --- Section "Profile_" followed by the profile name as listed ---
inline constexpr QLatin1String ProfileSectionPrefix = Latin1("Profile_");

inline QString ProfileSection(const QString& profileName)
{
    return QString(ProfileSectionPrefix) + profileName;
}

inline constexpr Key CheckDate = MakeKey("CheckDate", "1");
inline constexpr Key Periods = MakeKey("Periods", "2");
inline constexpr Key PeriodType = MakeKey("PeriodType", "months");
inline constexpr Key Att = MakeKey("Att", "0");
inline constexpr Key AttSize = MakeKey("AttSize", "50");
inline constexpr Key AutoRefresh = MakeKey("AutoRefresh", "1");

// The texts PeriodType holds, in the order cmbPeriodType lists them.
inline constexpr std::array<QLatin1String, 4> PeriodTypes{
    Latin1("days"), Latin1("weeks"), Latin1("months"), Latin1("years")};

// The export file's name without extension; missing means the profile's name.
inline constexpr QLatin1String OutputName = Latin1("OutputName");
inline QString DefaultOutputName(const QString& profileName)
{
    return profileName;
}

// The export file's folder, ending in the separator; missing means the program's folder.
inline constexpr QLatin1String SyncPath = Latin1("SyncPath");
inline QString DefaultSyncPath(const QString& programDir)
{
    return programDir.endsWith(QLatin1Char('/')) ? programDir : programDir + QLatin1Char('/');
}

// A checked folder: its folder path (\Store\Inbox) as key with "True"; a folder without a key
// is not checked. Beside it, the path followed by "_ITEMTYPE" holds the folder's item type name
// in capitals ("MAIL" ... "NOTE", "TODAY" for a store).
inline constexpr QLatin1String FolderChecked = Latin1("True");
inline constexpr QLatin1String FolderUnchecked = Latin1("False");
inline constexpr QLatin1String ItemTypeSuffix = Latin1("_ITEMTYPE");

inline QString FolderTypeKey(const QString& folderPath)
{
    return folderPath + ItemTypeSuffix;
}

// --- Section "Accounts": one key per server account's name, each with the empty value ---
inline constexpr QLatin1String SectionAccounts = Latin1("Accounts");

// --- Section "Account_" followed by the account's name: its addresses, never its password ---
inline constexpr QLatin1String AccountSectionPrefix = Latin1("Account_");

inline QString AccountSection(const QString& accountName)
{
    return QString(AccountSectionPrefix) + accountName;
}

inline constexpr QLatin1String AccountImap = Latin1("Imap");  // imap://user@host:port or imaps://
inline constexpr QLatin1String AccountDav = Latin1("Dav");  // https://user@host:port/path
// Certificates the user accepted for this account, one a line: "host:port" and the DER in base64.
inline constexpr QLatin1String AccountPins = Latin1("Pins");

// A key of the table read with its own default.
inline QString ReadKey(const SettingsStore& store, const QString& section, const Key& key)
{
    return store.ReadSetting(section, key.name, key.defaultValue);
}

}  // namespace tw::keys
