/*
 * Counts the checked nodes and the items in their folders into ctx.state, then hands both figures
 * to the view as text. UpdateTotals chooses between that count and a "?" for each figure, and
 * StoreAutoRefresh writes a profile's auto-refresh setting.
 */
#include "Totals.h"

#include "outlook/modOutlook.h"
#include "settings/Keys.h"
#include "settings/SettingsStore.h"
#include "tree/Counts.h"
#include "tree/FolderTree.h"

namespace tw {

void RefreshTotals(TreeContext& ctx, TotalsView& view)
{
    ctx.state.FoldersChecked = 0;
    ctx.state.ItemsChecked = 0;
    ctx.status.ShowStatus(QStringLiteral("Counting..."));
    view.SetBusyPointer(true);
    for (int i = 1; i <= ctx.tree.Count(); ++i) {
        const TreeNode& node = ctx.tree.Node(i);
        if (!node.Checked())
            continue;
        // Counted before the lookup, so a checked folder that cannot be found still adds to
        // FoldersChecked but brings no items.
        AddCount(ctx.state.FoldersChecked, 1);
        const auto folder = GetFolderByPath(ctx.state, ctx.ui, node.Key());
        if (!folder)
            continue;
        try {
            AddCount(ctx.state.ItemsChecked, ItemCount(*folder));
        } catch (const outlook::Error&) {
            // A folder whose items cannot be counted adds none; the count goes on.
        }
    }
    view.ShowCheckedTotals(QString::number(ctx.state.FoldersChecked),
                           QString::number(ctx.state.ItemsChecked));
    view.SetBusyPointer(false);
    ctx.status.ShowStatus(QStringLiteral("Ready"));
}

void ClearCheckedTotals(TotalsView& view)
{
    // Only the display changes; the figures in ctx.state keep the values of the last count.
    view.ShowCheckedTotals(QStringLiteral("?"), QStringLiteral("?"));
}

void UpdateTotals(TreeContext& ctx, TotalsView& view, bool autoRefresh)
{
    if (autoRefresh)
        RefreshTotals(ctx, view);
    else
        ClearCheckedTotals(view);
}

bool StoreAutoRefresh(SettingsStore& store, const QString& profile, bool checked)
{
    return store.WriteSetting(keys::ProfileSection(profile), keys::AutoRefresh.name,
                              checked ? keys::Checked : keys::Unchecked);
}

}  // namespace tw
