#include "sources/pimdir/PimDir.h"

#include "common/FileNames.h"
#include "sources/pimdir/Collections.h"
#include "sources/pimdir/FolderLayout.h"
#include "sources/pimdir/StoreLayout.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTimeZone>
#include <array>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace tw::pimdir {

using outlook::Error;

namespace {

// --- folders ---

// A folder as the source keeps it while it is linked: its subfolders once they are listed, its
// kind while its directory shows no change, and the memo of its item count. Only the thread that
// uses the folders (the window's) touches it.
// What all folders of one link share: the zone's offsets (read by the items' threads, never
// changed) and the Maildir++ listings (the window's thread only).
struct LinkState {
    Zone zone = std::make_shared<const ZoneOffsets>(QTimeZone::systemTimeZone());
    MaildirPlusIndex maildirPlus;
};

struct FolderNode {
    FolderNode(FolderPlace where, std::shared_ptr<LinkState> state) : place(std::move(where)), link(std::move(state)) {}

    FolderPlace place;
    std::shared_ptr<LinkState> link;
    bool listed = false;
    bool composed = false;  // its subfolders are the ones its program lists, never listed again
    std::vector<std::shared_ptr<FolderNode>> children;
    QStringList names;                    // the children's, the same list while the listing is
    QHash<QString, size_t> byName;        // the first child of each exact name
    std::array<FileStamp, 3> listedFrom;  // the directories the listing came from
    std::optional<FolderContent> content;
    FileStamp contentStamp;
    std::shared_ptr<CountMemo> count = std::make_shared<CountMemo>();
};

std::array<FileStamp, 3> ListingStamps(const FolderPlace& place)
{
    return {StampOf(place.dir), StampOf(place.subDir), StampOf(place.plusRoot.isEmpty() ? QString() : place.plusRoot)};
}

// The folder's subfolders from now on are these.
void Adopt(FolderNode& node, std::vector<FolderPlace> places)
{
    node.children.clear();
    node.byName.clear();
    QStringList names;
    for (FolderPlace& place : places) {
        if (!node.byName.contains(place.name))  // a later twin does not replace the first
            node.byName.insert(place.name, node.children.size());
        names << place.name;
        node.children.push_back(std::make_shared<FolderNode>(std::move(place), node.link));
    }
    node.names = names;
    node.listed = true;
}

const FolderContent& ContentOf(FolderNode& node);

// A calendar's kinds beside its own are among its subfolders (see KindFolders).
void List(FolderNode& node)
{
    node.listedFrom = ListingStamps(node.place);
    Adopt(node, ChildFolders(node.place, &node.link->maildirPlus, &ContentOf(node)));
}

const std::vector<std::shared_ptr<FolderNode>>& Children(FolderNode& node)
{
    if (!node.listed)
        List(node);
    return node.children;
}

// A folder found in a listing that may have gone since: its directory, mbox file or the
// directory of its subfolders is still there (a Maildir++ level without a directory of its own
// lives as long as its Maildir).
bool StillThere(const FolderPlace& place)
{
    struct stat facts {};
    const auto is = [&facts](const QString& path, mode_t type) {
        return ::stat(QFile::encodeName(path).constData(), &facts) == 0 && (facts.st_mode & S_IFMT) == type;
    };
    if (!place.mbox.isEmpty())
        return is(place.mbox, S_IFREG);
    if (!place.dir.isEmpty())
        return is(place.dir, S_IFDIR);
    if (!place.subDir.isEmpty())
        return is(place.subDir, S_IFDIR);
    return place.plusRoot.isEmpty() || is(place.plusRoot, S_IFDIR);
}

std::shared_ptr<FolderNode> FindChild(FolderNode& node, const QString& name)
{
    const auto& children = Children(node);
    if (const auto exact = node.byName.constFind(name); exact != node.byName.constEnd())
        return children[*exact];
    for (const auto& child : children) {
        if (child->place.name.compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

const FolderContent& ContentOf(FolderNode& node)
{
    const FileStamp now = node.place.dir.isEmpty() ? FileStamp{} : StampOf(node.place.dir);
    if (!node.content || now != node.contentStamp || (now.ok && ChangedLately(now))) {
        node.content = DetectContent(node.place);
        node.contentStamp = now;
    }
    return *node.content;
}

std::unique_ptr<outlook::Items> ItemsOf(FolderNode& node)
{
    if (node.place.table)
        return MakeTableItems(node.place, node.link->zone);
    if (node.place.mailTable)
        return MakeMailTableItems(node.place, node.link->zone);
    const FolderContent& content = ContentOf(node);
    // The collection keeps the folder's kind: a calendar's entries of other kinds are its kind
    // folders' items, and a Maildir of notes is read as notes.
    FolderPlace place = node.place;
    place.kind = content.kind;
    switch (content.format) {
    case Format::Mbox:
        return MakeMboxItems(std::move(place), node.count, node.link->zone);
    case Format::VCard:
    case Format::ICalendar:
        return MakeEntryItems(std::move(place), content.format, node.count, node.link->zone);
    default:
        return MakeFileItems(std::move(place), content.format, node.count, node.link->zone);
    }
}

class DirFolder final : public outlook::Folder {
public:
    explicit DirFolder(std::shared_ptr<FolderNode> node) : node_(std::move(node)) {}
    QString Name() override { return node_->place.name; }
    // Read once for this object, as the run asks it for every item.
    ItemKind DefaultItemType() override
    {
        if (!kind_)
            kind_ = ContentOf(*node_).kind;
        return *kind_;
    }
    std::unique_ptr<outlook::Folders> GetFolders() override;
    std::unique_ptr<outlook::Items> GetItems() override { return ItemsOf(*node_); }

private:
    std::shared_ptr<FolderNode> node_;
    std::optional<ItemKind> kind_;
};

// The subfolders of a folder (or the stores), from its listing. A name is looked up in it
// without regard to letter case, as the object model looks folders up, an exact match first; a
// folder that has gone since the listing is not found, and a name the listing lacks is looked
// for again when the directories it came from changed since.
class DirFolders final : public outlook::Folders {
public:
    DirFolders(std::shared_ptr<FolderNode> parent, bool stores) : parent_(std::move(parent)), stores_(stores) {}
    int32_t Count() override { return static_cast<int32_t>(Children(*parent_).size()); }
    QStringList Names() override
    {
        Children(*parent_);
        return parent_->names;
    }
    std::unique_ptr<outlook::Folder> Item(int32_t index) override
    {
        const auto& children = Children(*parent_);
        if (index < 1 || static_cast<size_t>(index) > children.size())
            throw Error(QStringLiteral("There is no folder %1 here.").arg(index));
        return std::make_unique<DirFolder>(children[static_cast<size_t>(index - 1)]);
    }
    std::unique_ptr<outlook::Folder> Item(const QString& name) override
    {
        std::shared_ptr<FolderNode> found = FindChild(*parent_, name);
        if (!found && !stores_ && !parent_->composed && ListingStamps(parent_->place) != parent_->listedFrom) {
            List(*parent_);
            found = FindChild(*parent_, name);
        }
        if (!found || (!stores_ && !found->composed && !StillThere(found->place)))
            return nullptr;
        return std::make_unique<DirFolder>(found);
    }

private:
    std::shared_ptr<FolderNode> parent_;
    bool stores_;  // the stores are the ones named when linking
};

std::unique_ptr<outlook::Folders> DirFolder::GetFolders()
{
    return std::make_unique<DirFolders>(node_, false);
}

// A composed folder's subfolders are its parts, and so on down where a part lists its own (an
// account's folders, a mail folder's subfolders as the program names them).
void AdoptParts(FolderNode& node, const std::vector<StorePart>& parts)
{
    std::vector<FolderPlace> places;
    for (const StorePart& part : parts)
        places.push_back(PartPlace(node.place, part));
    Adopt(node, std::move(places));
    node.composed = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const StorePart& part = parts[i];
        if (!part.parts.empty() || (part.path.isEmpty() && !part.table))
            AdoptParts(*node.children[i], part.parts);
    }
}

class DirApplication final : public outlook::Application {
public:
    explicit DirApplication(std::vector<FolderPlace> stores)
        : root_(std::make_shared<FolderNode>(FolderPlace{}, std::make_shared<LinkState>()))
    {
        Adopt(*root_, std::move(stores));
    }
    // Composed stores: each one's folders are its parts, listed once (a store of no directory
    // of its own is never listed again).
    explicit DirApplication(const std::vector<StoreLayout>& layouts)
        : root_(std::make_shared<FolderNode>(FolderPlace{}, std::make_shared<LinkState>()))
    {
        std::vector<FolderPlace> stores;
        for (const StoreLayout& layout : layouts) {
            FolderPlace store;
            store.name = layout.name;
            store.folderPath = QLatin1Char('\\') + layout.name;
            stores.push_back(std::move(store));
        }
        Adopt(*root_, std::move(stores));
        for (size_t i = 0; i < layouts.size(); ++i)
            AdoptParts(*root_->children[i], layouts[i].parts);
    }
    std::unique_ptr<outlook::Folders> SessionFolders() override { return std::make_unique<DirFolders>(root_, true); }

private:
    std::shared_ptr<FolderNode> root_;  // its children are the stores
};

}  // namespace

std::shared_ptr<outlook::Application> OpenPimDirStores(const QStringList& dirs)
{
    KeepFileNamesWhole();  // so that names that are not UTF-8 still open
    std::vector<FolderPlace> stores;
    for (const QString& dir : dirs)
        stores.push_back(StorePlace(dir));
    return std::make_shared<DirApplication>(std::move(stores));
}

std::shared_ptr<outlook::Application> OpenComposedStores(std::vector<StoreLayout> layouts)
{
    KeepFileNamesWhole();
    return std::make_shared<DirApplication>(layouts);
}

}  // namespace tw::pimdir
