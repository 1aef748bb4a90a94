#include "FolderList.h"

#include "common/Error.h"
#include "common/LineText.h"

#include "common/ProgramState.h"
#include "export/ExportSummary.h"
#include "tree/FolderTree.h"
#include "tree/FolderWalk.h"

#include <QTextStream>

#include <exception>
#include <optional>

namespace tw {

namespace {

// The list is the whole output; the walk's progress is not part of it.
class NoStatus final : public StatusSink {
public:
    void ShowStatus(const QString&, std::optional<double>) override {}
};

// The folder's item count, or none when it cannot be read (the reason goes to `ui`): its line
// is written whole all the same. What of the folder the count leaves out is told to `ui` as the
// export would warn of it.
std::optional<int32_t> CountOf(outlook::Folder& folder, const QString& path, Ui& ui)
{
    try {
        const auto items = folder.GetItems();
        if (!items)
            return 0;
        const int32_t count = items->Count();
        for (const ExportWarning& leftOut : LeftOutWarnings(path, items->LeftOutEntries()))
            ui.MsgBox(leftOut.Text(), MsgButtons::OK, MsgIcon::Information, QStringLiteral("Tidewell"));
        return count;
    } catch (const std::exception& error) {
        ui.MsgBox(ErrorDescription(error), MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
        return std::nullopt;
    }
}

}  // namespace

QString ListedPath(const QString& path)
{
    return PercentEscaped(path, [](QChar c) { return c == QLatin1Char('%') || IsLineControl(c); });
}

bool ListFolders(const ApplicationFactory& factory, Ui& ui, QTextStream& out)
{
    FolderTree tree;
    ProgramState state;
    NoStatus status;
    TreeContext ctx{tree, state, status, ui};
    if (!BrowseOutlook(ctx, factory))
        return false;
    for (const QString& note : state.OutlookApp->LinkNotes())
        ui.MsgBox(note, MsgButtons::OK, MsgIcon::Information, QStringLiteral("Tidewell"));
    bool listed = true;
    for (int i = 1; i <= tree.Count(); ++i) {
        const TreeNode& node = tree.Node(i);
        try {
            const QString& path = node.Key();
            const auto folder = GetFolderByPath(state, ui, path);
            if (!folder)
                continue;
            const std::optional<int32_t> count = CountOf(*folder, path, ui);
            // A store is a folder of its own only when it holds items (the inbox of ~/Maildir):
            // checked, the export writes them; an empty one is just where its folders are.
            if (!node.Parent() && count == 0)
                continue;
            const QString kind = ItemTypeName(folder->DefaultItemType()).toLower();
            const QString items = count ? QString::number(*count) : QStringLiteral("?");
            out << kind << '\t' << items << '\t' << ListedPath(path) << '\n';
        } catch (const std::exception& error) {
            ui.MsgBox(ErrorDescription(error), MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
            listed = false;
        }
    }
    out.flush();
    UnlinkOutlook(state, ui);
    return listed;
}

}  // namespace tw
