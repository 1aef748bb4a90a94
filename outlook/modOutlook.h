#pragma once

// The one link to the data source: linking, releasing and folder lookup. The item type names
// (ItemTypeName) come with the kinds themselves, in common/ItemKind.h.

#include "common/ProgramState.h"
#include "common/Status.h"
#include "common/Ui.h"
#include "outlook/Outlook.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace tw {

// Creates the application object. Throws outlook::Error when the source cannot be opened;
// may give none.
using ApplicationFactory = std::function<std::shared_ptr<outlook::Application>()>;

// Links anew: counters to 0, the old object dropped, statuses at 10 and 25 percent. An error is
// shown titled "Init Outlook"; that there is no store at all only until state.NoStoreShown.
// The stores the source left out because they cannot be read are one warning of the same
// title, unless the last link said the same (state.LeftOutShown).
// True when an application object was obtained.
bool LinkOutlook(ProgramState& state, StatusSink& status, Ui& ui, const ApplicationFactory& factory);

// Drops the application object.
bool UnlinkOutlook(ProgramState& state, Ui& ui);

// The folder at a folder path (\Store\A\B, the leading backslash optional), or none. A lookup
// error is shown and gives none.
std::unique_ptr<outlook::Folder> GetFolderByPath(const ProgramState& state, Ui& ui, QString path);

}  // namespace tw
