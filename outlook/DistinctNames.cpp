#include "outlook/DistinctNames.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <deque>

namespace tw::outlook {

namespace {

// Names compare as the settings store compares the paths that profiles keep.
QString Key(const QString& name)
{
    return name.toCaseFolded();
}

// The presented names of the sibling lists seen last, by the names the source gives: a walk,
// the totals and both passes of an export look every folder up by its path, and each lookup
// would otherwise work the presented names of all its siblings out again (for 2,000 siblings,
// most of an export's time). A source that keeps its listing gives the same list again, which
// compares equal at once.
class NameCache {
public:
    QStringList Presented(const QStringList& source)
    {
        for (const Entry& entry : entries_) {
            if (entry.source == source)
                return entry.shown;
        }
        if (entries_.size() == kEntries)
            entries_.pop_back();
        entries_.push_front({source, DistinctNames(source)});
        return entries_.front().shown;
    }

private:
    static constexpr size_t kEntries = 16;
    struct Entry {
        QStringList source;
        QStringList shown;
    };
    std::deque<Entry> entries_;
};

using Cache = std::shared_ptr<NameCache>;

// Subfolders (or stores) with their presented names, worked out on first use.
class NamedFolders final : public Folders {
public:
    NamedFolders(std::unique_ptr<Folders> inner, Cache cache) : inner_(std::move(inner)), cache_(std::move(cache)) {}

    int32_t Count() override { return inner_->Count(); }
    std::unique_ptr<Folder> Item(int32_t index) override;
    std::unique_ptr<Folder> Item(const QString& name) override;

    QStringList Names() override { return Presented(); }

private:
    const QStringList& Presented();

    std::unique_ptr<Folders> inner_;
    Cache cache_;
    QStringList names_;
    bool named_ = false;
};

class NamedFolder final : public Folder {
public:
    NamedFolder(std::unique_ptr<Folder> inner, QString name, Cache cache)
        : inner_(std::move(inner)), name_(std::move(name)), cache_(std::move(cache))
    {
    }

    QString Name() override { return name_; }
    ItemKind DefaultItemType() override { return inner_->DefaultItemType(); }
    std::unique_ptr<Folders> GetFolders() override
    {
        std::unique_ptr<Folders> folders = inner_->GetFolders();
        return folders ? std::make_unique<NamedFolders>(std::move(folders), cache_) : nullptr;
    }
    std::unique_ptr<Items> GetItems() override { return inner_->GetItems(); }

private:
    std::unique_ptr<Folder> inner_;
    QString name_;
    Cache cache_;
};

class NamedApplication final : public Application {
public:
    explicit NamedApplication(std::shared_ptr<Application> inner) : inner_(std::move(inner)) {}

    std::unique_ptr<Folders> SessionFolders() override
    {
        std::unique_ptr<Folders> stores = inner_->SessionFolders();
        return stores ? std::make_unique<NamedFolders>(std::move(stores), cache_) : nullptr;
    }

private:
    std::shared_ptr<Application> inner_;
    Cache cache_ = std::make_shared<NameCache>();
};

const QStringList& NamedFolders::Presented()
{
    if (!named_) {
        names_ = cache_->Presented(inner_->Names());
        named_ = true;
    }
    return names_;
}

std::unique_ptr<Folder> NamedFolders::Item(int32_t index)
{
    const QStringList& names = Presented();
    std::unique_ptr<Folder> folder = inner_->Item(index);
    if (!folder || index < 1 || index > names.size())
        return folder;
    return std::make_unique<NamedFolder>(std::move(folder), names.at(index - 1), cache_);
}

std::unique_ptr<Folder> NamedFolders::Item(const QString& name)
{
    // Presented names differ without regard to case, so at most one matches either way; the
    // exact one is taken first all the same.
    const QStringList& names = Presented();
    qsizetype found = names.indexOf(name);
    if (found < 0) {
        const QString key = Key(name);
        for (qsizetype i = 0; i < names.size() && found < 0; ++i)
            if (Key(names.at(i)) == key)
                found = i;
    }
    return found < 0 ? nullptr : Item(static_cast<int32_t>(found + 1));
}

}  // namespace

QStringList DistinctNames(const QStringList& names)
{
    QStringList shown;
    shown.reserve(names.size());
    for (const QString& name : names)
        shown << QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));

    // Every name as given is taken first, so that a folder really named "Mail (2)" keeps its
    // name and a second "Mail" moves on to "Mail (3)".
    // Each name's search for a number goes on where its last one ended, so that thousands of
    // folders of one name cost no more than as many of different names.
    QSet<QString> taken;
    QSet<QString> given;
    QHash<QString, int> nextNumber;
    for (const QString& name : shown)
        given.insert(Key(name));
    for (QString& name : shown) {
        const QString key = Key(name);
        if (!taken.contains(key)) {
            taken.insert(key);
            continue;
        }
        int& next = nextNumber[key];
        for (int n = std::max(next, 2);; ++n) {
            const QString candidate = name + QStringLiteral(" (%1)").arg(n);
            const QString candidateKey = Key(candidate);
            if (!taken.contains(candidateKey) && !given.contains(candidateKey)) {
                taken.insert(candidateKey);
                next = n + 1;
                name = candidate;
                break;
            }
        }
    }
    return shown;
}

std::shared_ptr<Application> WithDistinctNames(std::shared_ptr<Application> source)
{
    return source ? std::make_shared<NamedApplication>(std::move(source)) : nullptr;
}

}  // namespace tw::outlook
