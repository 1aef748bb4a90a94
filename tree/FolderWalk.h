#pragma once

// The walk of every store and folder of the data source that fills the folder tree.

#include "outlook/modOutlook.h"
#include "tree/TreeContext.h"

#include <QString>

namespace tw {

class TreeNode;

// Links anew and rebuilds the tree from every store, counting TotalFolders and TotalItems.
// False when the link failed (the tree is left as it was) or an error hit the store level (shown;
// the nodes added so far stay). An error deeper down ends only that branch.
bool BrowseOutlook(TreeContext& ctx, const ApplicationFactory& factory);

// Adds the exportable subfolders of `folder` below `node`, depth first. False when an error was
// shown; the caller then stops walking its own remaining subfolders. A subfolder whose items
// cannot be counted is shown with the error and adds no items; the walk goes on.
bool BrowseFolder(TreeContext& ctx, outlook::Folder& folder, TreeNode& node, const QString& path);

}  // namespace tw
