/*
 * Carries a toggled check through the tree, its colours and the totals, and turns a visited node's
 * key into a folder and then into item count text.
 */
#include "TreeEvents.h"

#include "outlook/modOutlook.h"
#include "tree/Counts.h"
#include "tree/FolderTree.h"
#include "tree/Totals.h"

namespace tw {

void NodeCheck(TreeContext& ctx, TotalsView& totals, TreeNode& node, bool autoRefresh)
{
    if (node.Children() > 0)
        ctx.tree.PropagateCheck(node);
    // Must follow the propagation, so that the colours and the recount below work from the final
    // checks.
    ctx.tree.CheckGrays();
    UpdateTotals(ctx, totals, autoRefresh);
    ctx.status.ShowStatus(QStringLiteral("Ready"), 0);
}

namespace {

// The folder's item count; none when it cannot be counted.
std::optional<QString> CountOf(outlook::Folder& folder)
{
    // Only outlook::Error becomes none; any other exception reaches the caller.
    try {
        return QString::number(ItemCount(folder));
    } catch (const outlook::Error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<QString> NodeClick(TreeContext& ctx, const TreeNode& node)
{
    const auto folder = GetFolderByPath(ctx.state, ctx.ui, node.Key());
    if (!folder) {
        ctx.ui.MsgBox(QStringLiteral("Folder not present in MS Outlook, please relink"),
                      MsgButtons::OK, MsgIcon::Exclamation, QStringLiteral("Error"));
        return std::nullopt;
    }
    return CountOf(*folder);
}

QString NodeSelect(TreeContext& ctx, const TreeNode& node)
{
    const auto folder = GetFolderByPath(ctx.state, ctx.ui, node.Key());
    // A missing folder and a failed count both end as "?", while a count of 0 still gives "0".
    const auto count = folder ? CountOf(*folder) : std::nullopt;
    return count.value_or(QStringLiteral("?"));
}

}  // namespace tw
