#pragma once

// The items of one folder read ahead of the export run, a bounded number of items and bytes
// ahead, while the run writes the records of those before them. The run still takes every item
// in order, one at a time, on its own thread, and makes every status call there; Cancel takes
// effect as before, since the run decides after each item whether to go on. Reading (opening
// files), parsing and writing then share two cores.
//
// The items come in stripes of a few. A folder read by one collection has two threads: one
// reads the stripes' files (ReadItems), the other parses what was read; two parse, each a stripe
// in turn, where the collection's runs may be parsed side by side (CanParseSideBySide), since
// parsing is what takes the time there. A large folder whose collection can share its items
// (ShareItems) is read by two threads instead, each through a collection of its own and each
// reading and parsing the stripes it takes in turn: then the parsing, not the writing, is what
// takes the time. A third collection (a parse worker's) makes a third lane of the same kind.
//
// An item collection belongs to the threads of its lane while a ReadAhead lives: nothing else
// may call it meanwhile. A collection that cannot be read ahead (CanReadAhead), and a handful of
// items, too few to be worth starting threads for, are read on the run's thread, one item when
// it is asked for.

#include "outlook/Outlook.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tw {

class ReadAhead {
public:
    // How many items may wait read: enough to keep both threads busy and to hand the items over
    // in stripes of 32, since every hand-over between threads costs system calls and a switch.
    static constexpr size_t kDepth = 64;
    // ... and how much of them, in the bytes their collection read: a mail may have 100 MB, and
    // memory holds a few large items or many small ones. Each thread that reads reads its next
    // stripe only while its share of this is not used up by stripes the run has not all taken.
    static constexpr qint64 kAheadBytes = 32 * 1024 * 1024;
    // Fewer items than this are read on the run's thread: starting and ending two threads costs
    // more than reading them ahead saves.
    static constexpr int32_t kFewItems = 16;

    // Starts reading items 1 to count of the collection, as `what` asks (the whole items or
    // their dates), which must outlive this object, as must `second`: a second collection over
    // the same items (ShareItems), or null, that reads every other stripe; and `third`, with a
    // second, one more (a parse worker's) that takes every third.
    ReadAhead(outlook::Items& items, int32_t count, size_t depth = kDepth, outlook::Items* second = nullptr,
              outlook::Items::Fetch what = outlook::Items::Fetch::Whole, qint64 aheadBytes = kAheadBytes,
              outlook::Items* third = nullptr);
    // The same for the items at these indexes alone, in this order.
    ReadAhead(outlook::Items& items, std::vector<int32_t> indexes, size_t depth = kDepth,
              outlook::Items* second = nullptr, outlook::Items::Fetch what = outlook::Items::Fetch::Whole,
              qint64 aheadBytes = kAheadBytes);
    // Stops the reading after the stripe being read, if any, and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next item asked for, as the collection gave it; what its fetch threw is thrown here.
    // Only for as many items as were asked for.
    std::unique_ptr<outlook::Item> Next();

    // Whether items are read on threads of their own.
    bool ReadsAhead() const { return !lanes_.empty(); }

private:
    struct Fetched {
        std::unique_ptr<outlook::Item> item;
        std::exception_ptr error;
    };

    // How many stripes a lane's reading thread may have read that its parsing thread has not
    // yet parsed.
    static constexpr size_t kReadStripes = 2;

    // One collection, the thread that reads from it and, on a lane of its own, the thread that
    // parses what that one read; and the items parsed that the run has not taken.
    struct Lane {
        explicit Lane(outlook::Items& from) : items(from) {}
        outlook::Items& items;
        std::deque<Fetched> ready;
        std::deque<std::unique_ptr<outlook::Items::ReadRun>> read;  // read, not yet parsed
        bool allRead = false;
        int waits = 0;  // threads waiting for room in `ready`, or for bytes to read
        qint64 bytes = 0;  // read for the stripes whose items the run has not all taken...
        std::deque<std::pair<size_t, qint64>> held;  // ... each one's last position and bytes
        std::thread reader;
        std::vector<std::thread> parsers;  // none where the reader parses too
        // With two parsers: stripes taken for parsing, and of those handed to `ready` (in the
        // order taken); the others are being parsed.
        uint64_t taken = 0;
        uint64_t handed = 0;
    };

    void Start(outlook::Items* second, outlook::Items* third);
    // The index of the item asked for at a 1-based position.
    int32_t IndexAt(size_t position) const
    {
        return indexes_.empty() ? static_cast<int32_t>(position) : indexes_[position - 1];
    }
    void Read(Lane& lane, size_t number);
    void Parse(Lane& lane);
    // Room for one more stripe, counting those being parsed: each parser has a queue's depth.
    bool RoomForStripe(const Lane& lane) const
    {
        const size_t depth = depth_ * std::max<size_t>(lane.parsers.size(), 1);
        return lane.ready.size() + (lane.taken - lane.handed) * Batch() <= depth - Batch();
    }
    // Whether the lane may read one more stripe for the bytes: while its share of them is not
    // used up, and always when it holds none, so that the run never waits for nothing.
    bool BytesLeft(const Lane& lane) const
    {
        return lane.bytes == 0 || lane.bytes < aheadBytes_ / static_cast<qint64>(lanes_.size());
    }
    void WaitForRoom(Lane& lane, std::unique_lock<std::mutex>& lock, bool reads);
    void Hold(Lane& lane, size_t last, qint64 bytes);
    std::unique_ptr<outlook::Items::ReadRun> ReadStripe(Lane& lane, size_t first, size_t last);
    void ParseStripe(Lane& lane, outlook::Items::ReadRun& run);
    size_t Batch() const { return std::max<size_t>(depth_ / 2, 1); }
    Lane& LaneOf(int32_t index) { return *lanes_[(static_cast<size_t>(index - 1) / Batch()) % lanes_.size()]; }
    void Stop();

    outlook::Items& items_;
    const std::vector<int32_t> indexes_;  // empty: 1 to count_
    const int32_t count_;
    const outlook::Items::Fetch what_;
    const size_t depth_;
    const qint64 aheadBytes_;
    int32_t taken_ = 0;  // by Next(), on the run's thread
    std::mutex mutex_;
    std::condition_variable changed_;
    const Lane* awaited_ = nullptr;  // the run waits until this lane has `wanted_` ready
    size_t wanted_ = 0;
    bool stop_ = false;
    std::vector<std::unique_ptr<Lane>> lanes_;  // none without read-ahead
};

}  // namespace tw
