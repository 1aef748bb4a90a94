#include "tree/Relink.h"

#include "settings/Keys.h"
#include "settings/SettingsStore.h"
#include "tree/FolderTree.h"
#include "tree/FolderWalk.h"

#include <QHash>

#include <optional>

namespace tw {

namespace {

// The item types a stored folder may have, exactly as they are written.
bool IsStoredFolderType(const QString& type)
{
    if (type == StoreTypeName)
        return true;
    const std::optional<ItemKind> kind = ItemKindNamed(type);
    return kind && IsExportableType(*kind);
}

void UpdateTotals(RelinkContext& ctx)
{
    tw::UpdateTotals(ctx.tree, ctx.host, ctx.host.AutoRefreshChecked());
}

// The stored folders of the profile's section onto the (cleared) tree, in the store's order.
// Each node is checked as its own entry says. The ancestors that the folders bring along were
// not checked themselves: checked, they would be saved as checked, and a store holding items
// itself (the inbox of ~/Maildir) would be exported though nobody chose it. They show as partly
// checked instead.
void AddStoredFolders(RelinkContext& ctx, const QString& section)
{
    FolderTree& tree = ctx.tree.tree;
    QHash<QString, bool> stored;
    for (const SettingsStore::Entry& entry : ctx.store.ListSection(section)) {
        const QString& key = entry.first;
        if (!key.startsWith(QLatin1Char('\\')) || key.toUpper().contains(keys::ItemTypeSuffix))
            continue;
        const auto checked = ReadTruthValue(entry.second);
        const QString type = ctx.store.ReadSetting(section, keys::FolderTypeKey(key));
        // A value that is no truth value, or a type of another kind ("POST", "mail"), is left
        // out rather than guessed.
        if (checked && IsStoredFolderType(type)) {
            tree.AddFolder(key, type, *checked);
            stored.insert(key, *checked);
        }
    }
    for (int i = 1; i <= tree.Count(); ++i) {
        TreeNode& node = tree.Node(i);
        tree.SetChecked(node, stored.value(node.Key(), false));
    }
}

}  // namespace

void ReadProfile(RelinkContext& ctx)
{
    ctx.host.ReadProfileOptions();
    ReadProfileFolders(ctx.store, ctx.tree.state.CurrentProfile, ctx.tree.tree, ctx.tree.status, ctx.host);
}

void ReLink(RelinkContext& ctx)
{
    ctx.host.LockMainWindow();
    if (!BrowseOutlook(ctx.tree, ctx.factory)) {
        // Without any store the link's own message has said what to do; no link is missing.
        if (!ctx.tree.state.NoStore)
            ctx.tree.ui.MsgBox(QStringLiteral("Cannot link with Microsoft Outlook(c), is it installed?"
                                              "Tidewell cannot continue without the link"),
                               MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
        ctx.tree.status.ShowStatus(QStringLiteral("Outlook connection failed!"), 0);
    }
    ReadProfile(ctx);
    ctx.tree.tree.CheckGrays();
    UpdateTotals(ctx);
    ctx.host.UnlockMainWindow();
    ctx.tree.status.ShowStatus(QStringLiteral("Ready"), 0);
    ctx.host.BringToFront();
}

void ReLinkPrevious(RelinkContext& ctx)
{
    const QString profile = ctx.tree.state.CurrentProfile;
    if (profile.isEmpty()) {
        ctx.tree.ui.MsgBox(QStringLiteral("No profile available, please specify one first."), MsgButtons::OK,
                           MsgIcon::Critical, QStringLiteral("Error"));
        return;
    }
    FolderTree& tree = ctx.tree.tree;
    ctx.host.LockMainWindow();
    ctx.tree.state.TotalFolders = 0;
    ctx.tree.state.TotalItems = 0;
    tree.Clear();
    AddStoredFolders(ctx, keys::ProfileSection(profile));
    if (tree.Count() > 0) {
        tree.SetExpanded(tree.Node(1), true);
        tree.EnsureVisible(tree.Node(1));
    }
    tree.CheckGrays();
    UpdateTotals(ctx);
    ctx.host.UnlockMainWindow();
    ctx.tree.status.ShowStatus(QStringLiteral("Ready"), 0);
    if (tree.Count() > 0)
        return;
    ctx.host.UnloadSplash();
    if (ctx.tree.ui.MsgBox(QStringLiteral("No known folders, relink with MS Outlook to refresh?"), MsgButtons::YesNo,
                           MsgIcon::Question, QStringLiteral("Relink"))
        == MsgAnswer::Yes)
        ReLink(ctx);
}

void ProfileSelected(RelinkContext& ctx)
{
    ctx.host.ReadProfileOptions();
    ReLinkPrevious(ctx);
    UpdateTotals(ctx);
    ctx.store.WriteSetting(keys::SectionSettings, keys::LastProfile.name, ctx.tree.state.CurrentProfile);
}

void ShownProfile::Select(const QString& shown)
{
    name_ = shown;
    ProfileSelected(ctx_);
}

bool ShownProfile::Leave(const QString& picked, const QStringList& listed, const ProfileOptions& options)
{
    if (picked == name_)
        return false;
    // A profile deleted meanwhile is not written back.
    if (!name_.isEmpty() && listed.contains(name_))
        SaveProfile(ctx_.store, name_, options, ctx_.tree.tree, ctx_.tree.status, ctx_.host);
    return true;
}

}  // namespace tw
