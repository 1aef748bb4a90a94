#include "sources/pst/PstStore.h"

#include "sources/pst/Pff.h"
#include "sources/pst/PstItem.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace tw::pst {

using outlook::Error;

namespace {

constexpr uint32_t kRecordKey = 0x0FF9;
constexpr uint32_t kDisplayName = 0x3001;
constexpr uint32_t kIpmSubtreeEntryId = 0x35E0;
constexpr uint32_t kFolderType = 0x3601;
constexpr uint32_t kContainerClass = 0x3613;
constexpr uint32_t kHidden = 0x10F4;
constexpr int64_t kSearchFolder = 2;

// Folders deeper than this are not listed: a damaged file must not lead the walk on forever.
constexpr size_t kMaxDepth = 64;

using FolderHandle = std::shared_ptr<libpff_item_t>;

FolderHandle Share(ItemPtr item)
{
    return FolderHandle(item.release(), ItemFree());
}

struct Store {
    std::shared_ptr<const PffFile> file;
    QString name;
    QByteArray recordKey;  // the store's provider UID, part of every entry identifier
};

// The entry identifier Outlook gives an item of a PST: four flag bytes, the store's provider
// UID and the item's node identifier.
QString EntryIdOf(const Store& store, uint32_t nodeId)
{
    QByteArray id(4, '\0');
    id += store.recordKey;
    for (int shift = 0; shift < 32; shift += 8)
        id += static_cast<char>((nodeId >> shift) & 0xFF);
    return QString::fromLatin1(id.toHex().toUpper());
}

// A folder as the store keeps it while it is linked: its open handle, and its shown subfolders
// once they are listed, so that finding a folder by its path again reads no sibling's
// properties twice. The file cannot change under an open link; a relink opens it anew.
struct FolderNode {
    FolderHandle handle;
    QString name;
    ItemKind kind = ItemKind::Mail;
    std::vector<uint32_t> path;  // node identifiers from the store's top down to this folder
    bool listed = false;
    std::vector<std::shared_ptr<FolderNode>> children;
};

// The folder's subfolders as it lists them: shown ones only (no hidden and no search folders).
// A listing that fails is not kept, so that the next look fails alike.
std::vector<std::shared_ptr<FolderNode>> ShownChildren(const Store& store, const FolderNode& node)
{
    std::vector<std::shared_ptr<FolderNode>> children;
    if (node.path.size() >= kMaxDepth)
        return children;
    const int count = SubFolderCount(*store.file, node.handle.get());
    for (int i = 0; i < count; ++i) {
        FolderHandle sub = Share(SubFolder(*store.file, node.handle.get(), i));
        const uint32_t nodeId = ItemIdentifier(*store.file, sub.get());
        // A damaged file may list a folder inside itself.
        if (std::find(node.path.begin(), node.path.end(), nodeId) != node.path.end())
            continue;
        const auto props = ItemProps(store.file, sub.get());
        if (props->Integer(Tag(kHidden)).value_or(0) != 0 || props->Integer(Tag(kFolderType)).value_or(0) == kSearchFolder)
            continue;
        auto child = std::make_shared<FolderNode>();
        child->name = FolderName(*store.file, sub.get());
        child->kind = FolderKind(props->String(Tag(kContainerClass)).value_or(QString()));
        child->path = node.path;
        child->path.push_back(nodeId);
        child->handle = std::move(sub);
        children.push_back(std::move(child));
    }
    return children;
}

const std::vector<std::shared_ptr<FolderNode>>& Children(const Store& store, FolderNode& node)
{
    if (!node.listed) {
        node.children = ShownChildren(store, node);
        node.listed = true;
    }
    return node.children;
}

class PstItems final : public outlook::Items {
public:
    PstItems(std::shared_ptr<const Store> store, FolderHandle folder)
        : store_(std::move(store)), folder_(std::move(folder)), count_(MessageCount(*store_->file, folder_.get()))
    {
    }
    int32_t Count() override { return count_; }
    std::unique_ptr<outlook::Item> Item(int32_t index) override
    {
        if (index < 1 || index > count_)
            throw Error(QStringLiteral("The folder has no item %1 (%2).").arg(index).arg(store_->file->Path()));
        ItemPtr message = SubMessage(*store_->file, folder_.get(), index - 1);
        ItemContext context{store_->file->Path(), EntryIdOf(*store_, ItemIdentifier(*store_->file, message.get())), zone_};
        return MakeItem(Message(store_->file, std::move(message)), std::move(context));
    }
    // A message by its node, which the file gives no other message.
    QByteArray ItemKey(int32_t index) override
    {
        if (index < 1 || index > count_)
            throw Error(QStringLiteral("The folder has no item %1 (%2).").arg(index).arg(store_->file->Path()));
        const ItemPtr message = SubMessage(*store_->file, folder_.get(), index - 1);
        return QByteArray::number(ItemIdentifier(*store_->file, message.get()));
    }
    // The message's node in the file as it was opened: a file changed or replaced by a copy is
    // another stamp for every message.
    QByteArray ItemStamp(int32_t index) override
    {
        const QByteArray& file = store_->file->Stamp();
        if (file.isEmpty())
            return {};
        return ItemKey(index) + '/' + QFile::encodeName(store_->file->Path()) + '/' + file;
    }

private:
    std::shared_ptr<const Store> store_;
    FolderHandle folder_;
    int32_t count_ = 0;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

class PstFolder final : public outlook::Folder {
public:
    PstFolder(std::shared_ptr<const Store> store, std::shared_ptr<FolderNode> node)
        : store_(std::move(store)), node_(std::move(node))
    {
    }
    QString Name() override { return node_->name; }
    ItemKind DefaultItemType() override { return node_->kind; }
    std::unique_ptr<outlook::Folders> GetFolders() override;
    std::unique_ptr<outlook::Items> GetItems() override { return std::make_unique<PstItems>(store_, node_->handle); }

private:
    std::shared_ptr<const Store> store_;
    std::shared_ptr<FolderNode> node_;
};

class PstFolders final : public outlook::Folders {
public:
    PstFolders(std::shared_ptr<const Store> store, std::shared_ptr<FolderNode> parent)
        : store_(std::move(store)), parent_(std::move(parent))
    {
        Children(*store_, *parent_);  // a file that cannot list them fails here, as it is opened
    }
    int32_t Count() override { return static_cast<int32_t>(Children(*store_, *parent_).size()); }
    std::unique_ptr<outlook::Folder> Item(int32_t index) override
    {
        const auto& children = Children(*store_, *parent_);
        if (index < 1 || static_cast<size_t>(index) > children.size())
            throw Error(QStringLiteral("There is no folder %1 here (%2).").arg(index).arg(store_->file->Path()));
        return std::make_unique<PstFolder>(store_, children[static_cast<size_t>(index - 1)]);
    }
    // Names match without regard to letter case, as Outlook looks folders up; an exact match
    // comes first.
    std::unique_ptr<outlook::Folder> Item(const QString& name) override
    {
        const std::shared_ptr<FolderNode>* found = nullptr;
        for (const auto& child : Children(*store_, *parent_)) {
            if (child->name == name)
                return std::make_unique<PstFolder>(store_, child);
            if (!found && child->name.compare(name, Qt::CaseInsensitive) == 0)
                found = &child;
        }
        return found ? std::make_unique<PstFolder>(store_, *found) : nullptr;
    }

private:
    std::shared_ptr<const Store> store_;
    std::shared_ptr<FolderNode> parent_;
};

std::unique_ptr<outlook::Folders> PstFolder::GetFolders()
{
    return std::make_unique<PstFolders>(store_, node_);
}

// The IPM subtree's node identifier from the store's entry identifier of it.
std::optional<uint32_t> IpmSubtreeId(MapiProps& storeProps)
{
    const QByteArray entryId = storeProps.Binary(Tag(kIpmSubtreeEntryId)).value_or(QByteArray());
    if (entryId.size() < 24)
        return std::nullopt;
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i)
        id |= static_cast<uint32_t>(static_cast<uint8_t>(entryId[20 + i])) << (8 * i);
    return id;
}

// An offline cache names no IPM subtree in its message store: it is the folder "IPM_SUBTREE"
// of the mailbox's root, the first such folder (below the root or one level further) that has
// folders of its own; the public folders' one of a cache is empty.
ItemPtr FindIpmSubtreeByName(const PffFile& file, libpff_item_t* root)
{
    std::vector<ItemPtr> level;
    for (int i = 0, n = SubFolderCount(file, root); i < n; ++i)
        level.push_back(SubFolder(file, root, i));
    for (int depth = 0; depth < 2; ++depth) {
        std::vector<ItemPtr> next;
        for (ItemPtr& folder : level) {
            const int count = SubFolderCount(file, folder.get());
            if (FolderName(file, folder.get()) == u"IPM_SUBTREE" && count > 0)
                return std::move(folder);
            for (int i = 0; i < count && depth == 0; ++i)
                next.push_back(SubFolder(file, folder.get(), i));
        }
        level = std::move(next);
    }
    return nullptr;
}

// The folder whose subfolders the store shows: the IPM subtree ("Top of Personal Folders",
// "IPM_SUBTREE"), else the root.
ItemPtr TopFolder(const PffFile& file, MapiProps* storeProps)
{
    if (storeProps != nullptr)
        if (const std::optional<uint32_t> id = IpmSubtreeId(*storeProps))
            if (ItemPtr top = file.ItemById(*id))
                return top;
    ItemPtr root = file.RootFolder();
    if (ItemPtr named = FindIpmSubtreeByName(file, root.get()))
        return named;
    return root;
}

std::unique_ptr<outlook::Folder> OpenStore(const QString& path)
{
    auto store = std::make_shared<Store>();
    store->file = std::make_shared<const PffFile>(path);
    const ItemPtr messageStore = store->file->MessageStore();
    std::unique_ptr<MapiProps> storeProps;
    if (messageStore) {
        storeProps = ItemProps(store->file, messageStore.get());
        store->name = storeProps->String(Tag(kDisplayName)).value_or(QString());
        store->recordKey = storeProps->Binary(Tag(kRecordKey)).value_or(QByteArray());
    }
    if (store->name.isEmpty())
        store->name = QFileInfo(path).completeBaseName();
    if (store->recordKey.size() != 16)
        store->recordKey = QByteArray(16, '\0');
    auto top = std::make_shared<FolderNode>();
    top->handle = Share(TopFolder(*store->file, storeProps.get()));
    top->name = store->name;
    top->path = {ItemIdentifier(*store->file, top->handle.get())};
    return std::make_unique<PstFolder>(std::move(store), std::move(top));
}

// The stores, opened once at the link; each Item(i) gives a fresh folder object over the same
// open file.
class PstStores final : public outlook::Folders {
public:
    explicit PstStores(std::vector<std::shared_ptr<outlook::Folder>> stores) : stores_(std::move(stores)) {}
    int32_t Count() override { return static_cast<int32_t>(stores_.size()); }
    std::unique_ptr<outlook::Folder> Item(int32_t index) override
    {
        if (index < 1 || static_cast<size_t>(index) > stores_.size())
            throw Error(QStringLiteral("There is no store %1.").arg(index));
        return std::make_unique<StoreView>(stores_[static_cast<size_t>(index - 1)]);
    }
    std::unique_ptr<outlook::Folder> Item(const QString& name) override
    {
        std::shared_ptr<outlook::Folder> found;
        for (const auto& store : stores_) {
            if (store->Name() == name)
                return std::make_unique<StoreView>(store);
            if (!found && store->Name().compare(name, Qt::CaseInsensitive) == 0)
                found = store;
        }
        return found ? std::make_unique<StoreView>(found) : nullptr;
    }

private:
    // The shared store folder handed out as an object of its own.
    class StoreView final : public outlook::Folder {
    public:
        explicit StoreView(std::shared_ptr<outlook::Folder> store) : store_(std::move(store)) {}
        QString Name() override { return store_->Name(); }
        ItemKind DefaultItemType() override { return store_->DefaultItemType(); }
        std::unique_ptr<outlook::Folders> GetFolders() override { return store_->GetFolders(); }
        std::unique_ptr<outlook::Items> GetItems() override { return store_->GetItems(); }

    private:
        std::shared_ptr<outlook::Folder> store_;
    };

    std::vector<std::shared_ptr<outlook::Folder>> stores_;
};

class PstApplication final : public outlook::Application {
public:
    explicit PstApplication(std::vector<std::shared_ptr<outlook::Folder>> stores) : stores_(std::move(stores)) {}
    std::unique_ptr<outlook::Folders> SessionFolders() override
    {
        return std::make_unique<PstStores>(stores_);
    }

private:
    std::vector<std::shared_ptr<outlook::Folder>> stores_;
};

}  // namespace

std::shared_ptr<outlook::Application> OpenPstStores(const QStringList& paths)
{
    std::vector<std::shared_ptr<outlook::Folder>> stores;
    for (const QString& path : paths)
        stores.push_back(OpenStore(path));
    return std::make_shared<PstApplication>(std::move(stores));
}

}  // namespace tw::pst
