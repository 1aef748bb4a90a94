#pragma once

// Which stores the program links with: those named by TIDEWELL_STORES, else the stored list
// (the Stores setting), else the usual places that exist. The settings dialog shows the same
// choice that the link makes.

#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// An Outlook data file (.pst or .ost, any letter case) rather than a directory of files.
bool IsPstPath(const QString& path);

// Where stores usually live, relative to the home directory, in the order they are linked; a
// wildcard in the last segment stands for the files it matches.
QStringList UsualStorePlaces();

// A ":"-separated list of directories (the TIDEWELL_STORES form), without empty entries.
QStringList SplitStoreList(const QString& text);
// The stores in that form. A path that holds ":" cannot be one of them (see CanListStore).
QString JoinStoreList(const QStringList& stores);
bool CanListStore(const QString& path);

// Which of the three places named the stores that are linked.
enum class StoreOrigin { Variable, Setting, UsualPlaces };

struct StoreChoice {
    QStringList stores;  // empty when no usual place exists
    StoreOrigin origin = StoreOrigin::UsualPlaces;
};

// The stores to link (directories, and .pst or .ost files): those of `storesVariable` (the value
// of TIDEWELL_STORES) when it names any; else `storedList` (the settings' list) when it names
// any; else the usual places under `home` that exist. A leading "~" stands for `home`.
StoreChoice ChooseStores(const std::optional<QString>& storesVariable, const QStringList& storedList,
                         const QString& home);

// ChooseStores for this process's environment and home directory.
StoreChoice LinkedStores(const QStringList& storedList);

}  // namespace tw
