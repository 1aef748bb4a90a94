#pragma once

// The totals of the checked folders and their items (FoldersChecked, ItemsChecked) and the
// profile's choice to recount them after every change ("AutoRefresh").

#include "tree/TreeContext.h"

#include <QString>

namespace tw {

class SettingsStore;

// Where the totals are shown: the main window implements it over its labels and mouse pointer.
// Its busy pointer shows while the items are counted.
class TotalsView : public virtual BusyPointer {
public:
    // lblTotalFoldersChecked, lblTotalItemsChecked
    virtual void ShowCheckedTotals(const QString& folders, const QString& items) = 0;
};

// Counts every checked node (stores and ancestors included) and the items of those folders the
// data source knows, into the program state, and shows both.
void RefreshTotals(TreeContext& ctx, TotalsView& view);

// Shows "?" in both labels: not counted.
void ClearCheckedTotals(TotalsView& view);

// After a change of the checks: recount when "auto" is on, else mark the totals as not counted.
void UpdateTotals(TreeContext& ctx, TotalsView& view, bool autoRefresh);

// The click on chkAutoRefreshTotals: stores the box's value as "AutoRefresh" ("1"/"0") in the
// profile's section. The totals are left as they are. False when the store refused the write.
bool StoreAutoRefresh(SettingsStore& store, const QString& profile, bool checked);

}  // namespace tw
