#include "sources/pst/PstStore.h"

#include "sources/pst/Pff.h"
#include "sources/pst/PstItem.h"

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

// A subfolder as the folder lists it: shown ones only (no hidden and no search folders).
struct Child {
    int index = 0;  // in libpff's list of subfolders
    QString name;
    ItemKind kind = ItemKind::Mail;
    uint32_t nodeId = 0;
};

std::vector<Child> ShownChildren(const Store& store, libpff_item_t* folder, const std::vector<uint32_t>& path)
{
    std::vector<Child> children;
    if (path.size() >= kMaxDepth)
        return children;
    const int count = SubFolderCount(*store.file, folder);
    for (int i = 0; i < count; ++i) {
        const ItemPtr sub = SubFolder(*store.file, folder, i);
        const uint32_t nodeId = ItemIdentifier(*store.file, sub.get());
        // A damaged file may list a folder inside itself.
        if (std::find(path.begin(), path.end(), nodeId) != path.end())
            continue;
        const auto props = ItemProps(store.file, sub.get());
        if (props->Integer(Tag(kHidden)).value_or(0) != 0 || props->Integer(Tag(kFolderType)).value_or(0) == kSearchFolder)
            continue;
        children.push_back({i, FolderName(*store.file, sub.get()),
                            FolderKind(props->String(Tag(kContainerClass)).value_or(QString())), nodeId});
    }
    return children;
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

private:
    std::shared_ptr<const Store> store_;
    FolderHandle folder_;
    int32_t count_ = 0;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

class PstFolder final : public outlook::Folder {
public:
    PstFolder(std::shared_ptr<const Store> store, FolderHandle handle, QString name, ItemKind kind,
              std::vector<uint32_t> path)
        : store_(std::move(store)), handle_(std::move(handle)), name_(std::move(name)), kind_(kind), path_(std::move(path))
    {
    }
    QString Name() override { return name_; }
    ItemKind DefaultItemType() override { return kind_; }
    std::unique_ptr<outlook::Folders> GetFolders() override;
    std::unique_ptr<outlook::Items> GetItems() override { return std::make_unique<PstItems>(store_, handle_); }

private:
    std::shared_ptr<const Store> store_;
    FolderHandle handle_;
    QString name_;
    ItemKind kind_;
    std::vector<uint32_t> path_;  // node identifiers from the store's top down to this folder
};

class PstFolders final : public outlook::Folders {
public:
    PstFolders(std::shared_ptr<const Store> store, FolderHandle parent, std::vector<uint32_t> path)
        : store_(std::move(store)), parent_(std::move(parent)), path_(std::move(path)),
          children_(ShownChildren(*store_, parent_.get(), path_))
    {
    }
    int32_t Count() override { return static_cast<int32_t>(children_.size()); }
    std::unique_ptr<outlook::Folder> Item(int32_t index) override
    {
        if (index < 1 || static_cast<size_t>(index) > children_.size())
            throw Error(QStringLiteral("There is no folder %1 here (%2).").arg(index).arg(store_->file->Path()));
        return Open(children_[static_cast<size_t>(index - 1)]);
    }
    // Names match without regard to letter case, as Outlook looks folders up; an exact match
    // comes first.
    std::unique_ptr<outlook::Folder> Item(const QString& name) override
    {
        const Child* found = nullptr;
        for (const Child& child : children_) {
            if (child.name == name)
                return Open(child);
            if (!found && child.name.compare(name, Qt::CaseInsensitive) == 0)
                found = &child;
        }
        return found ? Open(*found) : nullptr;
    }

private:
    std::unique_ptr<outlook::Folder> Open(const Child& child)
    {
        std::vector<uint32_t> path = path_;
        path.push_back(child.nodeId);
        return std::make_unique<PstFolder>(store_, Share(SubFolder(*store_->file, parent_.get(), child.index)),
                                           child.name, child.kind, std::move(path));
    }

    std::shared_ptr<const Store> store_;
    FolderHandle parent_;
    std::vector<uint32_t> path_;
    std::vector<Child> children_;
};

std::unique_ptr<outlook::Folders> PstFolder::GetFolders()
{
    return std::make_unique<PstFolders>(store_, handle_, path_);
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
    FolderHandle top = Share(TopFolder(*store->file, storeProps.get()));
    const uint32_t topId = ItemIdentifier(*store->file, top.get());
    const QString name = store->name;
    return std::make_unique<PstFolder>(std::move(store), std::move(top), name, ItemKind::Mail,
                                       std::vector<uint32_t>{topId});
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
