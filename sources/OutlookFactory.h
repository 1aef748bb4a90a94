#pragma once

// Which stores the program links with, and the factory that opens them.

#include "outlook/Outlook.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tw::outlook {

// Where stores usually live, relative to the home directory, in the order they are linked; a
// wildcard in the last segment stands for the files it matches.
QStringList UsualStorePlaces();

// A ":"-separated list of directories (the TIDEWELL_STORES form), without empty entries.
QStringList SplitStoreList(const QString& text);

// The stores to link (directories, and .pst or .ost files): those of `storesVariable` (the value
// of TIDEWELL_STORES) when it names any; else `storedList` (the settings' list) when it names
// any; else the usual places under `home` that exist. A leading "~" stands for `home`. Throws Error, saying how to name the
// stores, when there is none.
QStringList StoreDirectories(const std::optional<QString>& storesVariable,
                             const QStringList& storedList, const QString& home);

// The application object over the stores StoreDirectories finds for this process's environment
// and home directory. Throws Error when there is no store or one cannot be opened.
std::shared_ptr<Application> CreateOutlookApplication(const QStringList& storedList);

}  // namespace tw::outlook
