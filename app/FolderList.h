#pragma once

// `tidewell --list`: the folders of the data source as a script reads them, linked and walked
// as the folder tree is filled, one line each: KIND<TAB>ITEMS<TAB>PATH. KIND is the tree's kind
// ("mail", "appointment", "contact", "task", "journal", "note"), ITEMS the folder's item count
// and PATH the folder path exactly as a profile stores it (\Store\Folder\Sub). A store has a
// line of its own (\Store) only when it holds items itself.

#include "common/Ui.h"
#include "outlook/modOutlook.h"

class QTextStream;

namespace tw {

// Writes the lines to `out`; the link's and the walk's messages go to `ui`. False when the link
// failed or the walk stopped at an error.
bool ListFolders(const ApplicationFactory& factory, Ui& ui, QTextStream& out);

}  // namespace tw
