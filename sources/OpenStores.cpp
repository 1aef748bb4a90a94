#include "sources/OpenStores.h"

#include "outlook/DistinctNames.h"
#include "settings/StoreList.h"
#include "sources/accounts/AccountCopies.h"
#include "sources/pimdir/PimDir.h"
#include "sources/pst/PstStore.h"
#include "sources/suites/Suites.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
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
    // Indexes start at 1 and run on across the parts; each part passed over takes its count off
    // the index. With parts of 2 and 3 stores, index 4 becomes 2 in the second part. Zero, a
    // negative index or one beyond the last store fits no part and ends in the Error.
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
    // The earliest part that knows the name wins. An unknown name gives null, whereas an unknown
    // index throws.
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

// Keeps the parts in the order of the runs, so that store numbers follow the path list. The
// folders are asked of each part anew on every call.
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

// The stores as opened, with the paths they were opened from and what of them could not be.
class OpenedStores final : public Application {
public:
    OpenedStores(std::shared_ptr<Application> stores, QStringList paths, QStringList leftOut, QStringList notes)
        : stores_(std::move(stores)), paths_(std::move(paths)), leftOut_(std::move(leftOut)), notes_(std::move(notes))
    {
    }
    std::unique_ptr<Folders> SessionFolders() override { return stores_->SessionFolders(); }
    QStringList StorePaths() const override { return paths_; }
    QStringList LeftOut() const override { return leftOut_; }
    QStringList LinkNotes() const override { return notes_; }

private:
    std::shared_ptr<Application> stores_;
    QStringList paths_;
    QStringList leftOut_;
    QStringList notes_;
};

// What one path of the store list is opened as.
struct StorePath {
    enum class Source { Pst, Suite, Dir };
    Source source = Source::Dir;
    QString path;
    // Filled only for Source::Suite, with the layouts that no earlier path has supplied.
    std::vector<pimdir::StoreLayout> suite;
};

bool SameStore(const pimdir::StoreLayout& a, const pimdir::StoreLayout& b)
{
    if (a.name != b.name || a.unreadable != b.unreadable || a.parts.size() != b.parts.size())
        return false;
    const auto tableFile = [](const pimdir::StorePart& part) { return part.table ? part.table->file : QString(); };
    for (size_t i = 0; i < a.parts.size(); ++i)
        if (a.parts[i].name != b.parts[i].name || a.parts[i].path != b.parts[i].path || tableFile(a.parts[i]) != tableFile(b.parts[i]))
            return false;
    return true;
}

// The canonical path resolves symbolic links, so two routes to one directory compare equal. It is
// empty for a path that does not exist; the cleaned path then keeps missing directories apart.
QString CanonicalDir(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// The PIM program's stores at the path, into `suite`. False when the program's own files cannot
// be read: why goes to `leftOut`, and the path costs only itself.
bool ReadSuiteStores(const QString& path, suites::SuiteStores& suite, QStringList& leftOut)
{
    try {
        suite = suites::SuiteStoresAt(path);
        return true;
    } catch (const Error& error) {
        leftOut << error.Description();
        return false;
    }
}

// Each path as its source reads it. A program's store found from several of its places is
// opened once, and a directory that such a store already shows is not a store of its own too.
// A program's store that cannot be read is left out, and why goes to `leftOut`.
std::vector<StorePath> ClassifyPaths(const QStringList& paths, QStringList& leftOut)
{
    std::vector<StorePath> classified;
    std::vector<pimdir::StoreLayout> seen;
    QStringList covered;
    for (const QString& path : paths) {
        StorePath entry{StorePath::Source::Dir, path, {}};
        suites::SuiteStores suite;
        if (IsPstPath(path)) {
            entry.source = StorePath::Source::Pst;
        } else if (std::optional<pimdir::StoreLayout> copy = accounts::AccountCopyLayout(path)) {
            // An account's offline copy, named as the suites name their copies of an account.
            entry.source = StorePath::Source::Suite;
            entry.suite.push_back(std::move(*copy));
        } else if (!ReadSuiteStores(path, suite, leftOut)) {
            continue;
        } else if (suite) {
            entry.source = StorePath::Source::Suite;
            for (pimdir::StoreLayout& layout : *suite) {
                if (std::any_of(seen.begin(), seen.end(), [&](const auto& other) { return SameStore(other, layout); }))
                    continue;
                for (const QString& dir : layout.covers)
                    covered << CanonicalDir(dir);
                seen.push_back(layout);
                if (!layout.unreadable.isEmpty())
                    leftOut << layout.unreadable;
                else
                    entry.suite.push_back(std::move(layout));
            }
            if (entry.suite.empty())
                continue;
        }
        classified.push_back(std::move(entry));
    }
    leftOut.removeDuplicates();
    std::erase_if(classified, [&covered](const StorePath& entry) {
        return entry.source == StorePath::Source::Dir && covered.contains(CanonicalDir(entry.path));
    });
    return classified;
}

// Every entry of the run must be of the given source. Only the suite case uses the collected
// layouts; the others open by path.
std::shared_ptr<Application> OpenRun(StorePath::Source source, const std::vector<StorePath>& run)
{
    QStringList paths;
    std::vector<pimdir::StoreLayout> layouts;
    for (const StorePath& entry : run) {
        paths << entry.path;
        layouts.insert(layouts.end(), entry.suite.begin(), entry.suite.end());
    }
    switch (source) {
    case StorePath::Source::Pst:
        return pst::OpenPstStores(paths);
    case StorePath::Source::Suite:
        return pimdir::OpenComposedStores(std::move(layouts));
    case StorePath::Source::Dir:
        break;
    }
    return pimdir::OpenPimDirStores(paths);
}

// The notes of the program's folders, each after the folder's path.
void AddPartNotes(const QString& path, const std::vector<pimdir::StorePart>& parts, QStringList& notes)
{
    for (const pimdir::StorePart& part : parts) {
        const QString own = path + QLatin1Char('\\') + part.name;
        if (!part.note.isEmpty())
            notes << QStringLiteral("%1: %2.").arg(own, part.note);
        AddPartNotes(own, part.parts, notes);
    }
}

QStringList LayoutNotes(const std::vector<StorePath>& paths)
{
    QStringList notes;
    for (const StorePath& entry : paths)
        for (const pimdir::StoreLayout& layout : entry.suite)
            AddPartNotes(QLatin1Char('\\') + layout.name, layout.parts, notes);
    return notes;
}

}  // namespace

std::shared_ptr<Application> OpenStores(const QStringList& dirs)
{
    // Neighbouring paths of one kind are opened together. Whatever the sources, their names are
    // presented so that every folder has a path of its own (DistinctNames).
    QStringList leftOut;
    const std::vector<StorePath> paths = ClassifyPaths(dirs, leftOut);
    // Nothing that can be shown, and something that cannot be read: the link fails with why.
    if (paths.empty() && !leftOut.isEmpty())
        throw Error(leftOut.join(QLatin1Char('\n')));
    std::vector<std::shared_ptr<Application>> parts;
    for (size_t i = 0; i < paths.size();) {
        const StorePath::Source source = paths[i].source;
        std::vector<StorePath> run;
        for (; i < paths.size() && paths[i].source == source; ++i)
            run.push_back(paths[i]);
        parts.push_back(OpenRun(source, run));
    }
    QStringList notes = LayoutNotes(paths);
    if (parts.size() == 1)
        return std::make_shared<OpenedStores>(WithDistinctNames(parts.front()), dirs, leftOut, std::move(notes));
    return std::make_shared<OpenedStores>(WithDistinctNames(std::make_shared<JoinedApplication>(std::move(parts))),
                                          dirs, leftOut, std::move(notes));
}

}  // namespace tw::outlook
