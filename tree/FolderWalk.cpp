#include "FolderWalk.h"

#include "tree/Counts.h"
#include "tree/FolderTree.h"

#include <exception>

namespace tw {

namespace {

void ShowWalkError(Ui& ui, const std::exception& error)
{
    ui.MsgBox(QStringLiteral("Error in reading Outlook folder:\r\n") + ErrorDescription(error),
              MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
}

void ShowBrowsing(TreeContext& ctx, std::optional<double> percent = std::nullopt)
{
    ctx.status.ShowStatus(QStringLiteral("Browsing MS Outlook: ") +
                              QString::number(ctx.state.TotalItems) + QStringLiteral(" items"),
                          percent);
}

// A folder whose items cannot be counted costs only itself: its node stays, the error is shown,
// and the walk goes on below it and beside it.
void AddFolderItems(TreeContext& ctx, outlook::Folder& folder)
{
    try {
        AddCount(ctx.state.TotalItems, ItemCount(folder));
    } catch (const std::exception& error) {
        ShowWalkError(ctx.ui, error);
    }
}

}  // namespace

bool BrowseOutlook(TreeContext& ctx, const ApplicationFactory& factory)
{
    if (!LinkOutlook(ctx.state, ctx.status, ctx.ui, factory))
        return false;
    if (!ctx.state.OutlookApp)
        return false;
    try {
        ctx.status.ShowStatus(QStringLiteral("Browsing through MS Outlook..."), 1);
        ctx.tree.Clear();
        const auto stores = ctx.state.OutlookApp->SessionFolders();
        const int32_t count = stores ? stores->Count() : 0;
        for (int32_t i = 1; i <= count; ++i) {
            ShowBrowsing(ctx, i * 100.0 / count);
            const auto store = stores->Item(i);
            if (!store || !IsExportableType(store->DefaultItemType()))
                continue;
            const QString name = store->Name();
            const QString key = QStringLiteral("\\") + name;
            TreeNode& node = ctx.tree.Add({}, key, name, std::nullopt);
            AddCount(ctx.state.TotalFolders, 1);
            AddCount(ctx.state.TotalItems, ItemCount(*store));
            ShowBrowsing(ctx);
            if (!BrowseFolder(ctx, *store, node, key))
                break;
        }
        if (ctx.tree.Count() > 0) {
            TreeNode& first = ctx.tree.Node(1);
            ctx.tree.SetExpanded(first, true);
            ctx.tree.EnsureVisible(first);
        }
        ctx.status.ShowStatus(QStringLiteral("MS Outlook browsed: ") +
                                  QString::number(ctx.state.TotalFolders) +
                                  QStringLiteral(" folders / ") +
                                  QString::number(ctx.state.TotalItems) + QStringLiteral(" items"),
                              100);
        return true;
    } catch (const std::exception& error) {
        ShowWalkError(ctx.ui, error);
        return false;
    }
}

bool BrowseFolder(TreeContext& ctx, outlook::Folder& folder, TreeNode& node, const QString& path)
{
    try {
        const auto subfolders = folder.GetFolders();
        const int32_t count = subfolders ? subfolders->Count() : 0;
        for (int32_t i = 1; i <= count; ++i) {
            const auto subfolder = subfolders->Item(i);
            if (!subfolder)
                continue;
            const QString name = subfolder->Name();
            if (name.toUpper() == QLatin1String("DELETED ITEMS"))
                continue;
            const ItemKind kind = subfolder->DefaultItemType();
            if (!IsExportableType(kind))
                continue;
            const QString key = path + QStringLiteral("\\") + name;
            TreeNode& child = ctx.tree.Add(node.Key(), key, name, kind);
            AddCount(ctx.state.TotalFolders, 1);
            AddFolderItems(ctx, *subfolder);
            ShowBrowsing(ctx);
            if (!BrowseFolder(ctx, *subfolder, child, key))
                break;
            ctx.ui.DoEvents();
        }
        return true;
    } catch (const std::exception& error) {
        ShowWalkError(ctx.ui, error);
        return false;
    }
}

}  // namespace tw
