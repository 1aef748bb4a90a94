#include "export/ExportRun.h"

#include "common/Memory.h"
#include "common/Numbers.h"
#include "export/ExportFile.h"
#include "export/ItemChoice.h"
#include "export/ReadAhead.h"
#include "export/RecordWriters.h"
#include "export/SelectionDates.h"
#include "outlook/modOutlook.h"
#include "settings/PeriodFilter.h"
#include "tree/FolderTree.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tw {

namespace {

struct KindRule {
    DateRule write;  // second pass
    DateRule count;  // first pass, with the filter ticked
};

// The rule of the kind as the table of kinds has it; a kind without a row is never written.
KindRule RuleOf(ItemKind kind)
{
    const KindRow* row = KindRowOf(kind);
    if (!row)
        return {DateRule::Never, DateRule::Never};
    return {row->write, row->count};
}

// The folder's kind. Throws when the folder cannot tell.
ItemKind FolderKind(outlook::Folder& folder)
{
    return folder.DefaultItemType();
}

// The class name's start, as long as the kind's name, against that name in capitals: "MailItem"
// is of the mail kind, "MeetingItem" is not. A kind without a name matches every class. Throws
// when the class name cannot be read.
bool ClassMatchesKind(outlook::Item& item, ItemKind kind)
{
    const QString name = ItemTypeName(kind);
    return item.ClassName().left(name.size()).toUpper() == name;
}

// A recurring series passes while it has occurrences from the period's first day on: its last
// occurrence ends within the period or after it (a series without end always does). The
// record still holds the series' own start and end. An item that cannot say it is a series is
// taken for a single appointment.
bool SeriesReachesPeriod(outlook::Item& item, const ExportPeriod& period)
{
    using outlook::Prop;
    try {
        return item.Flag(Prop::IsRecurring) && period.Contains(item.Date(kSeriesEnd));
    } catch (const std::exception&) {
        return false;
    }
}

// Throws when a date the rule needs cannot be read. With the filter off no date is read.
bool PassesDate(outlook::Item& item, DateRule rule, const ExportPeriod& period)
{
    if (rule == DateRule::Never)
        return false;
    if (rule == DateRule::None || !period.enabled || period.days == 0)
        return true;
    for (const outlook::Prop date : DatesOfRule(rule))
        if (period.Contains(item.Date(date)))
            return true;
    return RuleReadsSeries(rule) && SeriesReachesPeriod(item, period);
}

// The selection of one item by the rule of the folder's kind. Throws when the class or a date
// cannot be read; the first pass then counts the item.
Selection Select(outlook::Item* item, ItemKind kind, DateRule rule, const ExportPeriod& period)
{
    if (!item || rule == DateRule::Never || !ClassMatchesKind(*item, kind))
        return Selection::NotOfKind;
    return PassesDate(*item, rule, period) ? Selection::Selected : Selection::OutsidePeriod;
}

// The second pass's selection. An item whose class cannot be read fails the class test, as
// ItemMatchesFolder has it; one whose date cannot be read goes on to its writer, as the first
// pass counted it, so that the folder's count and its records agree.
Selection SelectToWrite(outlook::Item* item, ItemKind kind, DateRule rule, const ExportPeriod& period)
{
    try {
        if (!item || rule == DateRule::Never || !ClassMatchesKind(*item, kind))
            return Selection::NotOfKind;
    } catch (const std::exception&) {
        return Selection::NotOfKind;
    }
    try {
        return PassesDate(*item, rule, period) ? Selection::Selected : Selection::OutsidePeriod;
    } catch (const std::exception&) {
        return Selection::Selected;
    }
}

// The item caches of one run, a file per store, each opened when a folder of its store is first
// looked at.
class RunCaches {
public:
    // The file's path is read when a cache is opened: the run opens the file first.
    RunCaches(const ItemCacheSetup& setup, const twf::FileWriter& file) : setup_(setup), file_(file) {}

    // Null with the cache off.
    ItemCache* For(const QString& folderKey)
    {
        if (!setup_.enabled || setup_.folder.isEmpty())
            return nullptr;
        const QString store = folderKey.section(QLatin1Char('\\'), 1, 1);
        std::unique_ptr<ItemCache>& cache = caches_[store];
        if (!cache)
            cache = std::make_unique<ItemCache>(ItemCachePath(setup_.folder, store), setup_.fingerprint, file_.Path());
        return cache.get();
    }

    // Writes the new files out, keeping the folders of other runs that the tree still has.
    void Finish(const FolderTree& tree)
    {
        for (auto& [store, cache] : caches_)
            cache->Finish([&tree](const QString& key) { return tree.Find(key) != nullptr; });
    }

    // Puts them in place.
    void Commit()
    {
        for (auto& [store, cache] : caches_)
            cache->Commit();
    }

    QStringList Notes() const
    {
        QStringList notes;
        for (const auto& [store, cache] : caches_)
            notes << cache->Notes();
        return notes;
    }

private:
    const ItemCacheSetup& setup_;
    const twf::FileWriter& file_;
    std::map<QString, std::unique_ptr<ItemCache>> caches_;
};

// What the first pass finds in one folder.
struct FolderCount {
    int32_t selected = 0;  // the items the run will place in the folder's block
    int32_t items = 0;     // all its items, which the second pass visits
    int64_t outside = 0;   // items of its kind that the period filter keeps out
    std::optional<ItemChoice> choice;  // with the filter on
    QString unreadable;    // why its items could not be listed; empty when they could
};

QString FolderName(outlook::Folder& folder)
{
    try {
        return folder.Name();
    } catch (const std::exception&) {
        return {};
    }
}

// The counters of one run.
struct RunCounters {
    int32_t entries = 0;   // folder entries written in the first pass
    int64_t toVisit = 0;   // items of the folders given an entry: the second pass's whole
    int64_t visited = 0;   // items visited in the second pass, written or not
    int32_t exported = 0;  // records written
    int64_t leftOut = 0;   // items of a folder's kind that the period filter kept out
    int64_t otherKind = 0;  // items of another class than their folder's kind (an invitation among mail)
    int32_t checked = 0;   // checked folders the first pass looked for, stores not counted
    int32_t found = 0;     // of those, the ones the data source still has and could list
    QString failure;       // what ended the run other than the user
};

// Stops the run for a failure that is not the user's, which its result then names.
void StopFor(ExportContext& ctx, RunCounters& counters, const QString& failure)
{
    ctx.state.ExportActive = false;
    if (counters.failure.isEmpty())
        counters.failure = failure;
}

// A step of the file that failed (the file has shown why).
void StopForFile(ExportContext& ctx, RunCounters& counters)
{
    StopFor(ctx, counters, ctx.file.LastFailure());
}

// The base is what the first pass found, not the checked totals, which may not have been counted
// since the program started. Shown only when the rounded percentage is even, so that most items
// pass without a status call; never without a base. Items added between the passes stop the
// percentage at 100.
void ShowProgress(ExportContext& ctx, const QString& folderName, const RunCounters& counters)
{
    if (ctx.progress)
        ctx.progress->Exporting(folderName, counters.visited, counters.toVisit);
    if (counters.toVisit < 1)
        return;
    const double percent = std::min(
        RoundHalfEven(static_cast<double>(counters.visited) / (static_cast<double>(counters.toVisit) / 100.0)), 100.0);
    if (std::fmod(percent, 2.0) == 0.0)
        ctx.status.ShowStatus(QString(), percent);
}

void WarnFolderNotFound(ExportContext& ctx, const TreeNode& node)
{
    ctx.summary.warnings << ExportWarning{ExportWarning::Kind::FolderNotFound, node.Key()};
}

// A damaged store may keep a folder but not the list of its items: its content is missing from
// the file, which the run must not pass over in silence.
void WarnFolderNotRead(ExportContext& ctx, const TreeNode& node, const QString& why)
{
    ctx.summary.warnings << ExportWarning{ExportWarning::Kind::FolderNotRead, node.Key(), 0, why};
}

// A folder of this many items or more is counted and read on two threads (below it a second
// thread costs more than it saves), and what it leaves freed is given back to the system after
// it.
constexpr int32_t kLargeFolder = 1000;

// A second collection over the items of a large folder (of any folder, with `large` given), to
// share them out between two threads; null where there is none to be had.
std::unique_ptr<outlook::Items> SecondCollection(outlook::Items& items, int32_t count, bool large = false)
{
    if (count < kLargeFolder && !large)
        return nullptr;
    try {
        return items.ShareItems();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The digests of the stamps of items first to last, where `verdicts` (by index - 1) are to be
// read; none where the collection tells no stamp.
void StampRange(outlook::Items& items, int32_t first, int32_t last, const QString& folderKey,
                const std::vector<uint8_t>* verdicts, std::vector<std::optional<StampDigest>>& digests)
{
    StampDigester digester(folderKey);
    for (int32_t i = first; i <= last; ++i) {
        if (verdicts && (*verdicts)[static_cast<size_t>(i - 1)] != ItemPlan::Read)
            continue;
        try {
            digests[static_cast<size_t>(i - 1)] = digester.Of(items.ItemStamp(i));
        } catch (const std::exception&) {
        }
    }
}

// Work on a large folder's items shared out to threads of their own (`lanes`), each through a
// collection of its own over the same items (ShareItems), stripe by stripe in turn, so that the
// run may take what was made of the first items while the others are still being worked on.
// `work` does one stripe, positions first to last (from 1) through its lane's collection, and
// writes each position's result where no other position's goes. Not started for fewer than
// kLargeFolder positions or where the items cannot be shared.
class StripeWalk {
public:
    using Work = std::function<void(outlook::Items& items, int32_t first, int32_t last)>;

    StripeWalk(outlook::Items& items, int32_t count, Work work, size_t lanes = 4)
        : count_(count), work_(std::move(work)), lanes_(lanes)
    {
        if (count < kLargeFolder)
            return;
        try {
            for (auto& lane : lanes_) {
                lane.items = items.ShareItems();
                if (!lane.items)
                    return;
            }
            for (size_t n = 0; n < lanes_.size(); ++n)
                lanes_[n].thread = std::thread([this, n] { Walk(n); });
        } catch (const std::exception&) {
            Stop();
            return;
        }
        started_ = true;
    }
    ~StripeWalk() { Stop(); }
    StripeWalk(const StripeWalk&) = delete;
    StripeWalk& operator=(const StripeWalk&) = delete;

    bool Started() const { return started_; }

    // Once the stripe of the position is done.
    void Await(int32_t position)
    {
        const auto stripe = static_cast<size_t>(position - 1) / kStripe;
        const Lane& lane = lanes_[stripe % lanes_.size()];
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return lane.stripes > stripe / lanes_.size() || lane.finished; });
    }

    // Once every stripe is done.
    void Finish()
    {
        for (Lane& lane : lanes_)
            if (lane.thread.joinable())
                lane.thread.join();
    }

private:
    static constexpr int32_t kStripe = 256;

    struct Lane {
        std::unique_ptr<outlook::Items> items;
        std::thread thread;
        size_t stripes = 0;  // done, of this lane's
        bool finished = false;
    };

    void Walk(size_t n)
    {
        Lane& lane = lanes_[n];
        for (int32_t first = static_cast<int32_t>(n) * kStripe + 1; first <= count_ && !stop_;
             first += static_cast<int32_t>(lanes_.size()) * kStripe) {
            work_(*lane.items, first, std::min(count_, first + kStripe - 1));
            const std::lock_guard<std::mutex> lock(mutex_);
            ++lane.stripes;
            done_.notify_all();
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        lane.finished = true;
        done_.notify_all();
    }

    void Stop()
    {
        stop_ = true;
        Finish();
    }

    const int32_t count_;
    const Work work_;
    std::vector<Lane> lanes_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::atomic<bool> stop_{false};
    bool started_ = false;
};

// The stamps of a large folder's items, taken on four lanes of a StripeWalk: a stamp is a look at
// the file system per item, which waits on the file system more than on the processor.
class StampWalk {
public:
    StampWalk(outlook::Items& items, int32_t count, const QString& folderKey, const std::vector<uint8_t>* verdicts)
        : digests_(static_cast<size_t>(std::max(count, 0))),
          walk_(items, count, [this, folderKey, verdicts](outlook::Items& lane, int32_t first, int32_t last) {
              StampRange(lane, first, last, folderKey, verdicts, digests_);
          })
    {
    }

    bool Started() const { return walk_.Started(); }

    // The digest of the item at the index, once its stamp is taken.
    const std::optional<StampDigest>& Await(int32_t index)
    {
        walk_.Await(index);
        return digests_[static_cast<size_t>(index - 1)];
    }

    // Every digest, once all are taken.
    std::vector<std::optional<StampDigest>> Finish()
    {
        walk_.Finish();
        return std::move(digests_);
    }

private:
    std::vector<std::optional<StampDigest>> digests_;  // each written by its lane alone
    StripeWalk walk_;  // last: its lanes write into what is above
};

// The digests of the items' stamps, taken before any of them is read, so that a stamp never
// stands for an item newer than the one read; none where the collection tells no stamp.
// Only of the items to be read, where `verdicts` (by index - 1) are given.
std::vector<std::optional<StampDigest>> StampDigests(outlook::Items& items, int32_t count, const QString& folderKey,
                                                     const std::vector<uint8_t>* verdicts = nullptr)
{
    StampWalk walk(items, count, folderKey, verdicts);
    if (walk.Started())
        return walk.Finish();
    std::vector<std::optional<StampDigest>> digests(static_cast<size_t>(std::max(count, 0)));
    StampRange(items, 1, count, folderKey, verdicts, digests);
    return digests;
}

// The parse worker that reads a third of a large folder beside the two threads of this process
// (a third thread parses little more than two do: the mail library keeps caches that no two
// threads may use at once), when the run has workers and the stores can be opened again
// elsewhere; none where the folder has no second collection. A worker that cannot start or
// finds the folder changed leaves the folder to this process.
std::unique_ptr<outlook::Items> StartWorker(ExportContext& ctx, const TreeNode& node, ItemKind kind, int32_t count,
                                            const outlook::Items* second)
{
    const QStringList stores = ctx.state.OutlookApp ? ctx.state.OutlookApp->StorePaths() : QStringList();
    if (!second || stores.isEmpty())
        return nullptr;
    ParseWorkerRequest request{stores, node.Key(), count, ctx.writers.ItemReads(kind)};
    // The run's selection reads the dates of the rule too.
    const SnapshotScope selection = SnapshotScope::Selection();
    request.scope.props.insert(request.scope.props.end(), selection.props.begin(), selection.props.end());
    request.records = ctx.writers.WritesHanded();
    request.kind = kind;
    request.attachments = ctx.options.Att;
    try {
        return WorkerItems::Start(ctx.workers, request);
    } catch (const WorkerFailed&) {
        return nullptr;
    }
}

// What the first pass makes of one item read for its class and dates: its selection (none: the
// folder's kind, the item's class or a date could not be read, and the item is counted), and
// what the cache is to keep of it (none: nothing to keep).
struct ItemCount {
    std::optional<Selection> selection;
    std::optional<ItemFacts> facts;
};

// The first pass's selection of an item of a folder of the kind (none: the kind is not known).
std::optional<Selection> CountSelection(outlook::Item* item, std::optional<ItemKind> kind, const ExportPeriod& period)
{
    if (!kind)
        return std::nullopt;
    try {
        return Select(item, *kind, RuleOf(*kind).count, period);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the first pass makes of the item, with what the cache keeps of it where `keep`.
ItemCount CountItem(outlook::Item* item, std::optional<ItemKind> kind, const ExportPeriod& period, bool keep)
{
    ItemCount count{CountSelection(item, kind, period), std::nullopt};
    if (keep && item) {
        try {
            count.facts = ItemFacts::Of(*item);
        } catch (const std::exception&) {
        }
    }
    return count;
}

// The items at `indexes` read for their class and dates and decided on the lanes of a
// StripeWalk, each lane reading and parsing its own stripes: in a large folder, reading every
// item's header is what the first pass spends its time on. What the cache keeps is made of the
// items that have a digest. With `stampFolder`, the indexes are all the folder's, and each lane
// takes the stamps of a stripe into `digests` before it reads the stripe. Not started where the
// walk is not.
// The items, their readers loaded on this thread before the lanes read them.
outlook::Items& WithReaders(outlook::Items& items)
{
    items.LoadReaders();
    return items;
}

class CountWalk {
    // Eight lanes took a ten-year archive's count a seventh less time than four where the cores
    // were there, and no more on two cores.
    static constexpr size_t kCountLanes = 8;

public:
    CountWalk(outlook::Items& items, const std::vector<int32_t>& indexes, std::optional<ItemKind> kind,
              const ExportPeriod& period, std::vector<std::optional<StampDigest>>* digests,
              const QString* stampFolder = nullptr)
        : indexes_(indexes), kind_(kind), period_(period), digests_(digests), stampFolder_(stampFolder),
          counts_(indexes.size()),
          walk_(WithReaders(items), static_cast<int32_t>(indexes.size()),
                [this](outlook::Items& lane, int32_t first, int32_t last) { CountStripe(lane, first, last); },
                kCountLanes)
    {
    }

    bool Started() const { return walk_.Started(); }

    // What was made of the item at the position in `indexes` (from 1), once it is.
    ItemCount Take(int32_t position)
    {
        walk_.Await(position);
        return std::move(counts_[static_cast<size_t>(position - 1)]);
    }

private:
    // An item whose reading failed keeps the count of none, and is counted.
    void CountStripe(outlook::Items& lane, int32_t first, int32_t last)
    {
        std::vector<int32_t> stripe(indexes_.begin() + (first - 1), indexes_.begin() + last);
        if (stampFolder_)
            StampRange(lane, stripe.front(), stripe.back(), *stampFolder_, nullptr, *digests_);
        try {
            const std::unique_ptr<outlook::Items::ReadRun> run =
                lane.ReadItems(std::move(stripe), outlook::Items::Fetch::Dates);
            auto position = static_cast<size_t>(first - 1);
            run->Parse([&](std::unique_ptr<outlook::Item> item, std::exception_ptr error) {
                if (position >= static_cast<size_t>(last))
                    return;
                const size_t at = position++;
                if (error)
                    return;
                const bool keep = digests_ && (*digests_)[static_cast<size_t>(indexes_[at] - 1)];
                counts_[at] = CountItem(item.get(), kind_, period_, keep);
            });
        } catch (...) {
        }
    }

    const std::vector<int32_t>& indexes_;
    const std::optional<ItemKind> kind_;
    const ExportPeriod& period_;
    std::vector<std::optional<StampDigest>>* const digests_;
    const QString* const stampFolder_;
    std::vector<ItemCount> counts_;  // each written by its lane alone
    StripeWalk walk_;  // last: its lanes write into what is above
};

// The folder's kind; none where it cannot tell.
std::optional<ItemKind> KnownFolderKind(outlook::Folder& folder)
{
    try {
        return FolderKind(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first pass's look at one folder. With the filter off, the folder's item count is all it
// takes; with it on, every item's class and date (an item whose class or date cannot be read is
// counted: the second pass decides on it again). Stops early, with the counts so far, when
// ExportActive is cleared. Nothing for no folder or a folder whose items cannot be read.
FolderCount CountFolder(outlook::Folder* folder, const ExportPeriod& period, const ProgramState& state,
                        ItemCache* cache = nullptr, const QString& folderKey = {})
{
    FolderCount found;
    if (!folder)
        return found;
    std::unique_ptr<outlook::Items> items;
    try {
        items = folder->GetItems();
        found.items = items ? items->Count() : 0;
    } catch (const std::exception& error) {
        FolderCount unreadable;
        unreadable.unreadable = ErrorDescription(error);
        return unreadable;
    }
    if (!period.enabled) {
        found.selected = found.items;
        return found;
    }

    // Only the class and the dates decide, so the source may read no more of an item than those.
    ItemChoice& choice = found.choice.emplace();
    // With the cache, the stamps are taken on threads of their own while the keys are taken here
    // and the items the cache knows are decided. Where it knows none of the folder's, every item
    // is read, and each is stamped just before, where it is read.
    const bool unknown = cache && !cache->Knows(folderKey);
    std::optional<StampWalk> walk;
    if (cache && !unknown)
        walk.emplace(*items, found.items, folderKey, nullptr);
    choice.TakeKeys(*items, found.items);  // before the collection belongs to the reading threads
    const std::optional<ItemKind> kind = KnownFolderKind(*folder);
    const bool sameDateRule = kind && RuleOf(*kind).write == RuleOf(*kind).count;
    const auto tally = [&](int32_t i, const std::optional<Selection>& selection) {
        if (!selection) {
            ++found.selected;
            return;
        }
        switch (*selection) {
        case Selection::Selected:
            ++found.selected;
            break;
        case Selection::OutsidePeriod:
            ++found.outside;
            break;
        case Selection::NotOfKind:
            break;
        }
        choice.Note(i, *selection, sameDateRule);
    };

    // The items the cache knows are decided from what it kept of them; the others are read.
    std::vector<std::optional<StampDigest>> digests;
    std::vector<int32_t> toRead;
    if (cache)
        cache->BeginFolder(folderKey);
    if (cache && !unknown) {
        if (!walk->Started())
            digests = StampDigests(*items, found.items, folderKey);
        for (int32_t i = 1; i <= found.items && state.ExportActive; ++i) {
            const std::optional<StampDigest>& digest =
                walk->Started() ? walk->Await(i) : digests[static_cast<size_t>(i - 1)];
            std::optional<CacheEntry> entry =
                digest ? cache->Find(folderKey, *digest, ItemCache::Prefer::Facts) : std::nullopt;
            if (!entry) {
                toRead.push_back(i);
                continue;
            }
            tally(i, CountSelection(entry->facts.AsItem().get(), kind, period));
            if (entry->recordKept)
                cache->Put(*digest, CacheEntry{entry->facts, std::nullopt, {}});
            else
                cache->Keep(*digest, *entry);
        }
        if (walk->Started())
            digests = walk->Finish();  // every stamp taken before any item is read
    } else {
        toRead.resize(static_cast<size_t>(std::max(found.items, 0)));
        std::iota(toRead.begin(), toRead.end(), 1);
    }
    // A large folder is read on the lanes of a walk; any other as for the records, on two
    // threads where it can be.
    const int32_t reads = static_cast<int32_t>(toRead.size());
    if (unknown)
        digests.resize(toRead.size());
    CountWalk lanes(*items, toRead, kind, period, cache ? &digests : nullptr, unknown ? &folderKey : nullptr);
    std::unique_ptr<outlook::Items> second;
    std::optional<ReadAhead> ahead;
    if (!lanes.Started()) {
        if (unknown)
            digests = StampDigests(*items, found.items, folderKey);  // before any item is read
        second = SecondCollection(*items, reads);
        ahead.emplace(*items, toRead, ReadAhead::kDepth, second.get(), outlook::Items::Fetch::Dates);
    }
    for (int32_t n = 1; n <= reads && state.ExportActive; ++n) {
        const auto i = static_cast<size_t>(toRead[static_cast<size_t>(n - 1)] - 1);
        ItemCount counted;
        if (lanes.Started()) {
            counted = lanes.Take(n);
        } else {
            std::unique_ptr<outlook::Item> item;
            try {
                item = ahead->Next();
            } catch (const std::exception&) {
                ++found.selected;
                continue;
            }
            counted = CountItem(item.get(), kind, period, cache && digests[i]);
        }
        tally(static_cast<int32_t>(i + 1), counted.selection);
        if (counted.facts)
            cache->Put(*digests[i], CacheEntry{std::move(*counted.facts), std::nullopt, {}});
    }
    if (cache)
        cache->EndFolder();
    choice.Settle();
    return found;
}

// --- first pass ---

// Counts one folder and writes its entry when it has items to give; one whose items cannot be
// listed is a warning. False when the entry could not be written.
bool EvaluateFolder(ExportContext& ctx, const TreeNode& node, outlook::Folder& folder, const ExportPeriod& period,
                    RunCounters& counters, ItemChoices& choices, RunCaches& caches)
{
    const QString name = FolderName(folder);
    ctx.status.ShowStatus(QStringLiteral("Evaluating ") + name + QStringLiteral("..."));
    if (ctx.progress)
        ctx.progress->Evaluating(name);
    FolderCount found =
        CountFolder(&folder, period, ctx.state, period.enabled ? caches.For(node.Key()) : nullptr, node.Key());
    if (!found.unreadable.isEmpty()) {
        WarnFolderNotRead(ctx, node, found.unreadable);
        return true;
    }
    // A store's own node is found whenever the store is there (an unmounted drive's empty mount
    // point too), and is never a folder whose items go into the file.
    if (!node.IsStore())
        ++counters.found;
    const int32_t n = found.selected;
    if (n <= 0) {
        // Nothing of this folder reaches the file, so the second pass will not see what the
        // period filter kept out of it.
        counters.leftOut += found.outside;
        return true;
    }
    ItemKind kind = ItemKind::Mail;
    try {
        kind = FolderKind(folder);
    } catch (const std::exception&) {
        return true;  // no kind to put in the entry: the folder is passed over
    }
    if (!ctx.file.WriteFolderEntry(node.Key(), kind, n))
        return false;
    ++counters.entries;
    counters.toVisit += found.items;
    if (found.choice && found.choice->PassesOverAny())
        choices.insert(node.Key(), std::move(*found.choice));
    return true;
}

// Writes the folder directory. A write the file refuses stops the run as an interruption.
void CountPass(ExportContext& ctx, const ExportPeriod& period, RunCounters& counters, ItemChoices& choices,
               RunCaches& caches)
{
    for (int i = 1; i <= ctx.tree.Count(); ++i) {
        TreeNode& node = ctx.tree.Node(i);
        if (node.Checked()) {
            ctx.tree.SetBold(node, true);
            if (!node.IsStore())
                ++counters.checked;
            if (const auto folder = GetFolderByPath(ctx.state, ctx.ui, node.Key())) {
                if (!EvaluateFolder(ctx, node, *folder, period, counters, choices, caches))
                    StopForFile(ctx, counters);
            } else {
                WarnFolderNotFound(ctx, node);
            }
            ctx.tree.SetBold(node, false);
        }
        if (!ctx.state.ExportActive)
            break;
    }
}

// --- second pass ---

// A warning about the item at `index` of the folder.
void WarnOfItem(ExportContext& ctx, const TreeNode& node, int32_t index, ExportWarning::Kind kind, const QString& detail)
{
    ctx.summary.warnings << ExportWarning{kind, node.Key(), index, detail};
}

// An item that cannot be read at all (a damaged file) is passed over and told as a warning, so
// that the export does not end as if all had been written.
std::unique_ptr<outlook::Item> FetchItem(ExportContext& ctx, const TreeNode& node, int32_t index, ReadAhead& items,
                                         RunCounters& counters)
{
    try {
        return items.Next();
    } catch (const WorkerFailed& error) {
        // The items after it would be missing too: the run ends, as it cannot be whole.
        counters.failure = error.Description();
        ctx.state.ExportActive = false;
        return nullptr;
    } catch (const std::exception& error) {
        WarnOfItem(ctx, node, index, ExportWarning::Kind::ItemNotRead, ErrorDescription(error));
        return nullptr;
    }
}

// What the source and the writer could not give whole of the item just written.
void CollectItemWarnings(ExportContext& ctx, const TreeNode& node, int32_t index, const outlook::Item& item)
{
    for (const QString& note : item.ReadNotes())
        WarnOfItem(ctx, node, index, ExportWarning::Kind::ItemReadInPart, note);
    for (ExportWarning warning : ctx.writers.TakeWarnings()) {
        warning.folder = node.Key();
        warning.item = index;
        ctx.summary.warnings << warning;
    }
}

std::optional<ItemKind> ReadKind(outlook::Folder& folder)
{
    try {
        return FolderKind(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// False with why, when the record could not be written.
bool WriteRecord(ExportContext& ctx, ItemKind kind, outlook::Item* item, QString& why)
{
    try {
        // An item a parse worker has written already comes as its record.
        const HandedRecord* handed = item ? HandedRecordOf(*item) : nullptr;
        if (handed ? ctx.writers.WriteHanded(kind, *handed) : ctx.writers.WriteItem(kind, item))
            return true;
        why = ctx.writers.Failure();
        if (why.isEmpty())
            why = QStringLiteral("An item could not be written.");
        return false;
    } catch (const std::exception& error) {
        // A writer reports its own failures; one that escapes it still stops the run.
        why = ErrorDescription(error);
        ctx.ui.MsgBox(why, MsgButtons::OK, MsgIcon::Critical);
        return false;
    }
}

// One item of the second pass: written when the rule of the folder's kind selects it. An item
// whose kind or class cannot be read is passed over, one whose date cannot be read is written;
// one that cannot be read at all is passed over and is a warning, as is what a written item lacks.
void WriteItem(ExportContext& ctx, const TreeNode& node, outlook::Folder& folder, int32_t index,
               const std::unique_ptr<outlook::Item>& item, const ExportPeriod& period, RunCounters& counters,
               ItemCache* cache, const std::optional<StampDigest>& digest)
{
    const std::optional<ItemKind> kind = ReadKind(folder);
    if (!kind)
        return;
    // Kept for a later run: what the selection read of the item and, where it was written whole,
    // its record with the files it names.
    const bool keep = cache && digest && item;
    const Selection selection = SelectToWrite(item.get(), *kind, RuleOf(*kind).write, period);
    if (selection == Selection::OutsidePeriod)
        ++counters.leftOut;
    if (selection == Selection::NotOfKind && item)
        ++counters.otherKind;
    if (selection != Selection::Selected) {
        if (keep)
            cache->Put(*digest, CacheEntry{ItemFacts::Of(*item), std::nullopt, {}});
        return;
    }
    if (keep)
        ctx.file.Writer().BeginCopy();
    QString why;
    const bool written = WriteRecord(ctx, *kind, item.get(), why);
    const std::optional<QByteArray> record = keep ? ctx.file.Writer().EndCopy() : std::nullopt;
    const std::optional<std::vector<PlacedFile>> placed = ctx.writers.TakePlacedFiles();
    if (written)
        ++counters.exported;
    else
        StopFor(ctx, counters, why);
    if (!item)
        return;
    const qsizetype warned = ctx.summary.warnings.size();
    CollectItemWarnings(ctx, node, index, *item);
    if (keep) {
        CacheEntry entry{ItemFacts::Of(*item), std::nullopt, {}};
        if (written && record && placed && ctx.summary.warnings.size() == warned) {
            entry.record = record;
            entry.files = *placed;
        }
        cache->Put(*digest, entry);
    }
}

void WriteItemAt(ExportContext& ctx, const TreeNode& node, outlook::Folder& folder, int32_t index, ReadAhead& ahead,
                 const ExportPeriod& period, RunCounters& counters, ItemCache* cache = nullptr,
                 const std::optional<StampDigest>& digest = std::nullopt)
{
    const std::unique_ptr<outlook::Item> item = FetchItem(ctx, node, index, ahead, counters);
    if (!counters.failure.isEmpty())
        return;
    WriteItem(ctx, node, folder, index, item, period, counters, cache, digest);
}

// Where the items are read that the cache was to give but could not: a collection that no
// reading thread holds, made only when one is needed.
class UncachedItems {
public:
    // `ahead`: the reading threads that hold the collection, if any.
    UncachedItems(outlook::Folder& folder, outlook::Items& items, const ReadAhead* ahead)
        : folder_(folder), items_(items), ahead_(ahead)
    {
    }

    // The item at the index; from a list of the folder's own, only while it is the one the cache
    // knew by its stamp, as the folder may have changed since the run listed it.
    std::unique_ptr<outlook::Item> Item(int32_t index, const QString& folderKey,
                                        const std::optional<StampDigest>& digest)
    {
        outlook::Items& items = Collection();
        if (listedAnew_ && DigestOfStamp(folderKey, items.ItemStamp(index)) != digest)
            throw std::runtime_error("The item changed while the folder was exported.");
        return items.Item(index);
    }

private:
    outlook::Items& Collection()
    {
        if (!ahead_ || !ahead_->ReadsAhead())
            return items_;
        if (!own_)
            own_ = items_.ShareItems();
        if (!own_) {
            own_ = folder_.GetItems();
            listedAnew_ = true;
        }
        if (!own_)
            throw std::runtime_error("The folder's items could not be listed.");
        return *own_;
    }

    outlook::Folder& folder_;
    outlook::Items& items_;
    const ReadAhead* ahead_;
    std::unique_ptr<outlook::Items> own_;
    bool listedAnew_ = false;
};

// An item read from the source here, not by the reading threads, as without a cache: one whose
// cache entry could not be read back, or one of the few the cache does not know while the
// stamps are taken.
void WriteUncachedAt(ExportContext& ctx, const TreeNode& node, outlook::Folder& folder, int32_t index,
                     UncachedItems& uncached, ItemCache& cache, const std::optional<StampDigest>& digest,
                     const ExportPeriod& period, RunCounters& counters)
{
    std::unique_ptr<outlook::Item> item;
    try {
        item = uncached.Item(index, node.Key(), digest);
    } catch (const std::exception& error) {
        WarnOfItem(ctx, node, index, ExportWarning::Kind::ItemNotRead, ErrorDescription(error));
        return;
    }
    WriteItem(ctx, node, folder, index, item, period, counters, &cache, digest);
}

// An item the cache decides on: its record written as kept, where the selection takes it; false
// when what it kept could not be read back.
bool WriteCachedAt(ExportContext& ctx, ItemKind kind, ItemCache& cache, const StampDigest& digest,
                   const std::pair<qint64, qint64>& place, const ExportPeriod& period, RunCounters& counters)
{
    const std::optional<CacheEntry> entry = cache.EntryAt(place.first, place.second);
    if (!entry)
        return false;
    const Selection selection = SelectToWrite(entry->facts.AsItem().get(), kind, RuleOf(kind).write, period);
    std::optional<QByteArray> record;
    if (selection == Selection::Selected && !(record = cache.Record(*entry)))
        return false;
    if (selection == Selection::OutsidePeriod)
        ++counters.leftOut;
    if (selection == Selection::NotOfKind)
        ++counters.otherKind;
    if (record) {
        if (const twf::Failure failure = ctx.file.Writer().AppendBytes(record->constData(), record->size())) {
            ctx.ui.MsgBox(failure->Description(), MsgButtons::OK, MsgIcon::Critical);
            StopFor(ctx, counters, failure->Description());
            return true;
        }
        ++counters.exported;
    }
    cache.Keep(digest, *entry);
    return true;
}

// Where the cache's entry of an item lies, when the cache can decide on it: it has a record of it
// that may be written as it stands, or knows that the run passes it over.
std::optional<std::pair<qint64, qint64>> CachedPlace(const TreeNode& node, ItemKind kind, ItemCache& cache,
                                                     const StampDigest& digest, const ExportPeriod& period)
{
    const std::optional<CacheEntry> entry = cache.Find(node.Key(), digest);
    if (!entry
        || (!cache.RecordUsable(*entry)
            && SelectToWrite(entry->facts.AsItem().get(), kind, RuleOf(kind).write, period) == Selection::Selected))
        return std::nullopt;
    return std::make_pair(entry->offset, entry->entryBytes);
}

// Which of the items from `first` on that the first pass did not pass over the cache can decide
// on; the others are to be read.
void PlanFromCache(const TreeNode& node, std::optional<ItemKind> kind, ItemCache& cache,
                   const std::vector<std::optional<StampDigest>>& digests, const ExportPeriod& period, ItemPlan& plan,
                   int32_t first)
{
    plan.toRead.clear();
    plan.cached.assign(plan.verdicts.size(), {-1, 0});
    for (auto at = static_cast<size_t>(first - 1); at < plan.verdicts.size(); ++at) {
        uint8_t& verdict = plan.verdicts[at];
        if (verdict != ItemPlan::Read)
            continue;
        if (kind && digests[at]) {
            if (const auto place = CachedPlace(node, *kind, cache, *digests[at], period)) {
                verdict = ItemPlan::Cached;
                plan.cached[at] = *place;
                continue;
            }
        }
        plan.toRead.push_back(static_cast<int32_t>(at + 1));
    }
}

// An item the cache decides on: its record written as kept, or, where that cannot be read back,
// the item read from the source.
void WriteDecidedAt(ExportContext& ctx, const TreeNode& node, ItemKind kind, int32_t index, UncachedItems& uncached,
                    ItemCache& cache, const StampDigest& digest, const std::pair<qint64, qint64>& place,
                    const ExportPeriod& period, RunCounters& counters, outlook::Folder& folder)
{
    if (!WriteCachedAt(ctx, kind, cache, digest, place, period, counters))
        WriteUncachedAt(ctx, node, folder, index, uncached, cache, digest, period, counters);
}

// The first items of a folder while the stamps of those after them are still being taken: those
// the first pass passed over, those the cache decides on, and, where the cache knows the folder,
// those it does not know while they are few (one more in each kFewInPlace items), read
// here one by one. More of them are left to the reading threads, which start once every stamp is
// taken. The index of the first item not visited; `stopped` when the run stopped meanwhile.
int32_t WriteWhileStamping(ExportContext& ctx, const TreeNode& node, outlook::Folder& folder, const QString& name,
                           outlook::Items& items, int32_t count, std::optional<ItemKind> kind,
                           const ExportPeriod& period, RunCounters& counters, const ItemPlan* plan, ItemCache& cache,
                           StampWalk& walk, bool& stopped)
{
    constexpr int32_t kFewInPlace = 32;
    UncachedItems inPlace(folder, items, nullptr);  // the walk reads through collections of its own
    const bool known = cache.Knows(node.Key());  // else the folder is read as without a cache
    int32_t read = 0;
    int32_t i = 1;
    for (; i <= count; ++i) {
        const uint8_t verdict = plan ? plan->verdicts[static_cast<size_t>(i - 1)] : uint8_t{ItemPlan::Read};
        std::optional<std::pair<qint64, qint64>> place;
        std::optional<StampDigest> digest;
        if (verdict == ItemPlan::Read) {
            if (!kind)
                break;
            digest = walk.Await(i);
            if (digest)
                place = CachedPlace(node, *kind, cache, *digest, period);
            if (!place && (!known || read * kFewInPlace > i))
                break;
        }
        ++counters.visited;
        ShowProgress(ctx, name, counters);
        if (place) {
            WriteDecidedAt(ctx, node, *kind, i, inPlace, cache, *digest, *place, period, counters, folder);
        } else if (verdict == ItemPlan::Read) {
            WriteUncachedAt(ctx, node, folder, i, inPlace, cache, digest, period, counters);
            ++read;
        } else if (verdict == ItemPlan::Outside) {
            ++counters.leftOut;
        } else {
            ++counters.otherKind;
        }
        if (!counters.failure.isEmpty() || !ctx.state.ExportActive) {
            stopped = true;
            return i + 1;
        }
    }
    return i;
}

// The item loop of one folder: every item is visited, in index order. Those the first pass's
// choice passes over are not read again; the others are read ahead, by two threads (or a
// thread and a parse worker) where they are many, while the records are written here.
void WriteFolderItems(ExportContext& ctx, const TreeNode& node, outlook::Folder& folder, const QString& name,
                      outlook::Items& items, int32_t count, const ExportPeriod& period, RunCounters& counters,
                      const ItemChoice* choice, ItemCache* cache)
{
    // Planned before the collection belongs to the reading threads.
    std::optional<ItemPlan> plan;
    if (choice)
        plan = choice->PlanFor(items, count);
    const std::optional<ItemKind> folderKind = ReadKind(folder);
    std::vector<std::optional<StampDigest>> digests;
    int32_t first = 1;  // the items before it are visited while the stamps are taken
    if (cache) {
        cache->BeginFolder(node.Key());
        bool stopped = false;
        {
            StampWalk walk(items, count, node.Key(), plan ? &plan->verdicts : nullptr);
            if (walk.Started())
                first = WriteWhileStamping(ctx, node, folder, name, items, count, folderKind, period, counters,
                                           plan ? &*plan : nullptr, *cache, walk, stopped);
            digests = walk.Started() ? walk.Finish() : StampDigests(items, count, node.Key(),
                                                                   plan ? &plan->verdicts : nullptr);
        }
        if (stopped) {
            cache->EndFolder();
            return;
        }
        const bool chosen = plan.has_value();
        if (!plan)
            plan.emplace().verdicts.assign(static_cast<size_t>(count), ItemPlan::Read);
        PlanFromCache(node, folderKind, *cache, digests, period, *plan, first);
        // A folder the cache knows nothing of is read as without it.
        if (!chosen && first == 1 && static_cast<int32_t>(plan->toRead.size()) == count)
            plan.reset();
    }
    const auto digestAt = [&](int32_t i) {
        return cache ? digests[static_cast<size_t>(i - 1)] : std::optional<StampDigest>();
    };
    const int32_t reads = plan ? static_cast<int32_t>(plan->toRead.size()) : count;
    // A parse worker reads runs of neighbouring items, so only a folder read whole has one; the
    // folder it is started for is read by two threads here as well, however small.
    const bool forWorker = folderKind && !plan && ctx.workers.Enabled() && count >= ctx.workers.fromItems;
    const std::unique_ptr<outlook::Items> second = SecondCollection(items, reads, forWorker);
    const std::unique_ptr<outlook::Items> worker =
        forWorker ? StartWorker(ctx, node, *folderKind, count, second.get()) : nullptr;
    std::optional<ReadAhead> ahead;
    if (plan)
        ahead.emplace(items, std::move(plan->toRead), ReadAhead::kDepth, second.get());
    else
        ahead.emplace(items, count, ReadAhead::kDepth, second.get(), outlook::Items::Fetch::Whole,
                      ReadAhead::kAheadBytes, worker.get());
    const WorkerStop stopWorker(worker.get());
    UncachedItems uncached(folder, items, &*ahead);
    for (int32_t i = first; i <= count; ++i) {
        ++counters.visited;
        ShowProgress(ctx, name, counters);
        const uint8_t verdict = plan ? plan->verdicts[static_cast<size_t>(i - 1)] : uint8_t{ItemPlan::Read};
        if (verdict == ItemPlan::Read) {
            WriteItemAt(ctx, node, folder, i, *ahead, period, counters, cache, digestAt(i));
        } else if (verdict == ItemPlan::Cached) {
            WriteDecidedAt(ctx, node, *folderKind, i, uncached, *cache, *digestAt(i),
                           plan->cached[static_cast<size_t>(i - 1)], period, counters, folder);
        } else if (verdict == ItemPlan::Outside) {
            ++counters.leftOut;
        } else {
            ++counters.otherKind;
        }
        if (!counters.failure.isEmpty())
            break;
        if (!ctx.state.ExportActive)
            break;
    }
    if (cache)
        cache->EndFolder();
}

// Writes the block of a folder that has an entry in this file and still has items. False when
// the file refused the block offset's patch.
bool WriteFolderBlock(ExportContext& ctx, const TreeNode& node, outlook::Folder& folder, const ExportPeriod& period,
                      RunCounters& counters, const ItemChoices& choices, RunCaches& caches)
{
    if (ctx.file.GetEntryPosition(node.Key()) == 0)
        return true;
    std::unique_ptr<outlook::Items> items;
    int32_t count = 0;
    try {
        items = folder.GetItems();
        count = items ? items->Count() : 0;  // read once, when the block begins
    } catch (const std::exception& error) {
        WarnFolderNotRead(ctx, node, ErrorDescription(error));
        return true;  // the entry keeps block offset 0
    }
    if (items)
        ctx.summary.warnings << LeftOutWarnings(node.Key(), items->LeftOutEntries());
    if (count < 1)
        return true;
    const QString name = FolderName(folder);
    ctx.status.ShowStatus(QStringLiteral("Exporting items in ") + name + QStringLiteral("..."));
    if (!ctx.file.PatchBlockOffset(node.Key()))
        return false;
    const auto choice = choices.constFind(node.Key());
    WriteFolderItems(ctx, node, folder, name, *items, count, period, counters,
                     choice != choices.constEnd() ? &*choice : nullptr, caches.For(node.Key()));
    return true;
}

void WritePass(ExportContext& ctx, const ExportPeriod& period, RunCounters& counters, const ItemChoices& choices,
               RunCaches& caches)
{
    for (int i = 1; i <= ctx.tree.Count(); ++i) {
        TreeNode& node = ctx.tree.Node(i);
        if (!node.Checked())
            continue;
        ctx.tree.SetBold(node, true);
        if (const auto folder = GetFolderByPath(ctx.state, ctx.ui, node.Key())) {
            const int64_t visited = counters.visited;
            if (!WriteFolderBlock(ctx, node, *folder, period, counters, choices, caches))
                StopForFile(ctx, counters);
            // A large folder's list, index and items go back to the system before the next
            // folder's are made; after a small one there is too little to be worth the time.
            if (counters.visited - visited >= kLargeFolder)
                ReturnFreedMemory();
        } else if (ctx.file.GetEntryPosition(node.Key()) != 0) {
            WarnFolderNotFound(ctx, node);  // there in the first pass, gone now
        }
        ctx.tree.SetBold(node, false);
        if (!ctx.state.ExportActive)
            break;
    }
}

// --- endings ---

bool Interrupted(ExportContext& ctx, const QString& failure = {})
{
    ctx.file.DeleteExportFile();  // the unfinished file is discarded; the old one stays
    ctx.writers.RemoveAddedFiles();  // and so are the attachment files that would go with it
    ctx.summary.result = ExportResult::Failed;
    ctx.summary.ending = failure.isEmpty() ? QStringLiteral("Export interrupted by user.")
                                           : QStringLiteral("Export failed: ") + failure;
    ctx.status.ShowStatus(ctx.summary.ending);
    return false;
}

// Checked folders, none of which the data source has or can list: a store that is not there (an
// unmounted drive's empty mount point, whose store node alone is found) or is damaged, not an
// export of nothing. The old file stays. One folder found, even an empty one, makes a file,
// with the others as warnings.
bool NothingFound(ExportContext& ctx)
{
    ctx.file.DeleteExportFile();
    QStringList missing;
    bool unread = false;
    for (const ExportWarning& warning : ctx.summary.warnings) {
        if (warning.kind == ExportWarning::Kind::FolderNotFound || warning.kind == ExportWarning::Kind::FolderNotRead)
            missing << warning.folder;
        unread = unread || warning.kind == ExportWarning::Kind::FolderNotRead;
    }
    ctx.summary.result = ExportResult::Failed;
    ctx.summary.ending = (unread ? QStringLiteral("None of the checked folders could be read: ")
                                 : QStringLiteral("None of the checked folders was found: "))
                         + missing.join(QStringLiteral(", "));
    ctx.status.ShowStatus(ctx.summary.ending);
    return false;
}

bool Completed(ExportContext& ctx, const RunCounters& counters)
{
    // A file that cannot take the old one's place (shown by the file) is no export.
    if (!ctx.file.CloseExportFile()) {
        ctx.state.ExportActive = false;
        return Interrupted(ctx, ctx.file.LastFailure());
    }
    ctx.summary.result = ExportResult::Completed;
    ctx.summary.ending = QStringLiteral("Done exporting ") + QString::number(counters.exported) + QStringLiteral(" items.");
    ctx.status.ShowStatus(ctx.summary.ending, 0);
    return true;
}

}  // namespace

ExportPeriod ExportPeriod::FromOptions(const ExportOptions& options)
{
    ExportPeriod period;
    period.enabled = options.CheckDate;
    period.days = CalcPeriodDays(options.Periods, options.PeriodType).days;
    period.today = options.Today;
    return period;
}

bool ExportPeriod::Contains(const QDateTime& date) const
{
    return IsWithinPeriod(enabled, days, date, today);
}

bool ExportCheckedFolders(ExportContext& ctx)
{
    const ExportPeriod period = ExportPeriod::FromOptions(ctx.options);
    RunCounters counters;
    ItemChoices choices;
    RunCaches caches(ctx.cache, ctx.file.Writer());

    ctx.summary.periodDays = period.enabled ? period.days : 0;
    if (ctx.state.OutlookApp)
        for (const QString& warning : ctx.state.OutlookApp->LinkWarnings())
            ctx.summary.warnings << ExportWarning{ExportWarning::Kind::SourceNotUpdated, QString(), 0, warning};
    ctx.status.ShowStatus(QStringLiteral("Exporting: initializing..."));
    if (!ctx.file.OpenExportFile()) {
        ctx.summary.result = ExportResult::Failed;
        ctx.summary.ending = QStringLiteral("Couldn't open file...");
        ctx.status.ShowStatus(ctx.summary.ending);
        return false;
    }
    if (!ctx.file.WriteFolderCountPlaceholder())
        StopForFile(ctx, counters);

    if (ctx.state.ExportActive)
        CountPass(ctx, period, counters, choices, caches);
    if (ctx.state.ExportActive && counters.checked > 0 && counters.found == 0)
        return NothingFound(ctx);
    // A run stopped in the first pass goes straight to its end: no record (and no attachment
    // file beside the export file) is written for a file that is about to be discarded.
    if (ctx.state.ExportActive && !ctx.file.PatchFolderCount(counters.entries))
        StopForFile(ctx, counters);
    if (ctx.state.ExportActive)
        WritePass(ctx, period, counters, choices, caches);

    ctx.summary.folders = counters.entries;
    ctx.summary.items = counters.exported;
    ctx.summary.leftOutByPeriod = counters.leftOut;
    ctx.summary.leftOutByKind = counters.otherKind;
    // Written out before the export file is placed, so that the old caches' memory is given back
    // meanwhile.
    if (ctx.state.ExportActive)
        caches.Finish(ctx.tree);
    const bool completed = ctx.state.ExportActive ? Completed(ctx, counters) : Interrupted(ctx, counters.failure);
    // What a run that did not go through made of the cache is not kept: the old one stays.
    if (completed)
        caches.Commit();
    ctx.summary.notes << caches.Notes();
    return completed;
}

int32_t CountExportItems(outlook::Folder* folder, const ExportPeriod& period, const ProgramState& state)
{
    return CountFolder(folder, period, state).selected;
}

bool ItemMatchesFolder(outlook::Item* item, outlook::Folder* folder)
{
    if (!item || !folder)
        return false;
    try {
        return ClassMatchesKind(*item, FolderKind(*folder));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tw
