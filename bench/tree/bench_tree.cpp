// Time per check toggle on a large folder tree: toggling the store's node checks or unchecks
// every folder below it, recomputes the colours and, with "auto" on, recounts the totals through
// the folder lookup of the data source.
//
//   bench_tree [folders] [toggles]         (defaults 20000 and 20): an in-memory store
//   bench_tree --store DIR [toggles]       a store on disk (twgen --folders writes large ones),
//                                          linked and walked as the program does

#include "support/MemorySource.h"
#include "sources/OpenStores.h"
#include "tree/FolderWalk.h"
#include "tree/FolderTree.h"
#include "tree/Totals.h"
#include "tree/TreeEvents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <algorithm>
#include <deque>

using namespace tw;

namespace {

class NullUi final : public Ui {
public:
    MsgAnswer MsgBox(const QString&, MsgButtons, MsgIcon, const QString&) override { return MsgAnswer::OK; }
    QString InputBox(const QString&, const QString&, const QString&) override { return {}; }
    std::optional<SaveFileChoice> SaveFileDialog(const SaveFileRequest&) override { return std::nullopt; }
    void DoEvents() override {}
};

class NullStatus final : public StatusSink {
public:
    void ShowStatus(const QString&, std::optional<double>) override {}
};

class NullTotals final : public TotalsView {
public:
    void ShowCheckedTotals(const QString&, const QString&) override {}
    void SetBusyPointer(bool) override {}
};

// A store with folders - 1 folders below it, ten to a parent, breadth first; every folder holds
// one item. The tree gets the same folders.
void Build(int folders, memory::MemoryApplication& app, FolderTree& tree)
{
    struct Pending {
        memory::MemoryFolder* folder;
        QString key;
    };
    auto& store = app.AddStore("Store");
    tree.AddFolder(QStringLiteral("\\Store"), QStringLiteral("TODAY"), false);
    std::deque<Pending> parents{{&store, QStringLiteral("\\Store")}};
    int made = 1;
    while (made < folders) {
        const Pending parent = parents.front();
        parents.pop_front();
        for (int i = 0; i < 10 && made < folders; ++i, ++made) {
            const QString name = QStringLiteral("Folder %1").arg(made);
            auto& child = parent.folder->AddFolder(name);
            child.AddItem("MailItem");
            const QString key = parent.key + u'\\' + name;
            tree.AddFolder(key, QStringLiteral("MAIL"), false);
            parents.push_back({&child, key});
        }
    }
}

struct Timing {
    double msPerToggle = 0;
    int32_t foldersChecked = 0;  // the most seen, with everything checked
    int32_t itemsChecked = 0;
};

Timing TimeToggles(TreeContext& ctx, TotalsView& totals, int toggles, bool autoRefresh)
{
    TreeNode& root = ctx.tree.Node(1);
    Timing timing;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < toggles; ++i) {
        ctx.tree.SetChecked(root, !root.Checked());
        NodeCheck(ctx, totals, root, autoRefresh);
        timing.foldersChecked = std::max(timing.foldersChecked, ctx.state.FoldersChecked);
        timing.itemsChecked = std::max(timing.itemsChecked, ctx.state.ItemsChecked);
    }
    timing.msPerToggle = timer.nsecsElapsed() / 1e6 / toggles;
    return timing;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication qapp(argc, argv);
    QStringList args = qapp.arguments().mid(1);
    QString storeDir;
    if (const int at = args.indexOf(QStringLiteral("--store")); at >= 0 && at + 1 < args.size()) {
        storeDir = args.at(at + 1);
        args.erase(args.begin() + at, args.begin() + at + 2);
    }
    const int folders = !storeDir.isEmpty() || args.isEmpty() ? 20000 : args.takeFirst().toInt();
    const int toggles = args.isEmpty() ? 20 : args.first().toInt();

    FolderTree tree;
    ProgramState state;
    NullStatus status;
    NullUi ui;
    NullTotals totals;
    TreeContext ctx{tree, state, status, ui};
    QTextStream out(stdout);
    if (storeDir.isEmpty()) {
        auto app = std::make_shared<memory::MemoryApplication>();
        Build(folders, *app, tree);
        state.OutlookApp = app;
        out << "folder tree of " << tree.Count() << " folders in memory, ";
    } else {
        QElapsedTimer walk;
        walk.start();
        if (!BrowseOutlook(ctx, [&] { return outlook::OpenStores({storeDir}); }))
            return 1;
        out << "folder tree of " << tree.Count() << " folders read from " << storeDir << " (walk "
            << walk.nsecsElapsed() / 1e6 << " ms), ";
    }
    out << toggles << " toggles of the store\n";

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < toggles; ++i)
        tree.CheckGrays();
    out << "  colours only (CheckGrays):           " << timer.nsecsElapsed() / 1e6 / toggles
        << " ms\n";
    const Timing cleared = TimeToggles(ctx, totals, toggles, false);
    out << "  toggle, totals cleared (\"auto\" off): " << cleared.msPerToggle << " ms per toggle\n";
    const Timing counted = TimeToggles(ctx, totals, toggles, true);
    out << "  toggle, totals recounted (\"auto\" on): " << counted.msPerToggle
        << " ms per toggle (up to " << counted.foldersChecked << " folders, "
        << counted.itemsChecked << " items counted)\n";
    return 0;
}
