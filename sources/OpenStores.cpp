#include "sources/OpenStores.h"

#include "outlook/DistinctNames.h"
#include "settings/StoreList.h"
#include "sources/pimdir/PimDir.h"
#include "sources/pst/PstStore.h"

#include <vector>

namespace tw::outlook {

namespace {

// The stores of several sources, one after another.
class JoinedStores final : public Folders {
public:
    explicit JoinedStores(std::vector<std::unique_ptr<Folders>> parts) : parts_(std::move(parts)) {}
    int32_t Count() override
    {
        int32_t count = 0;
        for (const auto& part : parts_)
            count += part->Count();
        return count;
    }
    std::unique_ptr<Folder> Item(int32_t index) override
    {
        for (const auto& part : parts_) {
            const int32_t count = part->Count();
            if (index >= 1 && index <= count)
                return part->Item(index);
            index -= count;
        }
        throw Error(QStringLiteral("There is no store %1.").arg(index));
    }
    std::unique_ptr<Folder> Item(const QString& name) override
    {
        for (const auto& part : parts_)
            if (auto found = part->Item(name))
                return found;
        return nullptr;
    }

private:
    std::vector<std::unique_ptr<Folders>> parts_;
};

class JoinedApplication final : public Application {
public:
    explicit JoinedApplication(std::vector<std::shared_ptr<Application>> parts) : parts_(std::move(parts)) {}
    std::unique_ptr<Folders> SessionFolders() override
    {
        std::vector<std::unique_ptr<Folders>> stores;
        for (const auto& part : parts_)
            stores.push_back(part->SessionFolders());
        return std::make_unique<JoinedStores>(std::move(stores));
    }

private:
    std::vector<std::shared_ptr<Application>> parts_;
};

}  // namespace

std::shared_ptr<Application> OpenStores(const QStringList& dirs)
{
    // Neighbouring paths of one kind are opened together. Whatever the sources, their names are
    // presented so that every folder has a path of its own (DistinctNames).
    std::vector<std::shared_ptr<Application>> parts;
    for (int i = 0; i < dirs.size();) {
        const bool pst = IsPstPath(dirs[i]);
        QStringList run;
        for (; i < dirs.size() && IsPstPath(dirs[i]) == pst; ++i)
            run << dirs[i];
        parts.push_back(pst ? pst::OpenPstStores(run) : pimdir::OpenPimDirStores(run));
    }
    if (parts.size() == 1)
        return WithDistinctNames(parts.front());
    return WithDistinctNames(std::make_shared<JoinedApplication>(std::move(parts)));
}

}  // namespace tw::outlook
