#pragma once

// `tidewell --list`: the folders of the data source as a script reads them, linked and walked
// as the folder tree is filled, one line each: KIND<TAB>ITEMS<TAB>PATH. KIND is the tree's kind
// ("mail", "appointment", "contact", "task", "journal", "note"), ITEMS the folder's item count
// ("?" when it cannot be read, the reason given to the Ui) and PATH the folder path as a profile
// stores it (\Store\Folder\Sub), with its line controls (common/LineText.h; TAB and line feed
// among them) and "%" itself written as %HH. One folder is one line, and a URL decoder gives the
// path back. A backslash stays as it is: it only ever separates the names. A store has a line of
// its own (\Store) only when it holds items itself.

#include "common/Ui.h"
#include "outlook/modOutlook.h"

class QTextStream;

namespace tw {

// The path as its line holds it.
QString ListedPath(const QString& path);

// Writes the lines to `out`; the link's and the walk's messages go to `ui`. False when the link
// failed or the walk stopped at an error.
bool ListFolders(const ApplicationFactory& factory, Ui& ui, QTextStream& out);

}  // namespace tw
