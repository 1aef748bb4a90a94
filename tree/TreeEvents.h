#pragma once

// The two events of the folder tree: a toggled check box and a clicked node.

#include "tree/TreeContext.h"

#include <QString>
#include <optional>

namespace tw {

class TreeNode;
class TotalsView;

// The node already holds its new state: it passes to every node below, the colours are
// recomputed, the totals recounted ("auto" on) or cleared, and the status reads "Ready".
void NodeCheck(TreeContext& ctx, TotalsView& totals, TreeNode& node, bool autoRefresh);

// The new text of lblTotalCurrent: the folder's item count. None when the folder is not there
// (after the message "Folder not present in MS Outlook, please relink") or its items could not
// be counted; the label then keeps its text.
std::optional<QString> NodeClick(TreeContext& ctx, const TreeNode& node);

// The keyboard moved onto the node: the text of lblTotalCurrent as a click gives it, but "?"
// (not counted) instead of a message when the folder is not there or cannot be counted, so that
// moving through the tree is never stopped by a box.
QString NodeSelect(TreeContext& ctx, const TreeNode& node);

}  // namespace tw
