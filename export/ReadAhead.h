#pragma once

// The items of one folder read ahead of the export run: a thread of its own fetches them from the
// item collection in index order, at most a few ahead, while the run writes the records of those
// before them. The run still takes every item in order, one at a time, on its own thread, and
// makes every status call there; Cancel takes effect as before, since the run decides after each
// item whether to go on. Reading (opening files, parsing) and writing then share two cores.
//
// The item collection belongs to the reading thread while a ReadAhead lives: nothing else may
// call it meanwhile. A collection that cannot be read ahead (CanReadAhead) is read on the run's
// thread, one item when it is asked for, as before.

#include "outlook/Outlook.h"

#include <condition_variable>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace tw {

class ReadAhead {
public:
    // How many items may wait read: enough to keep both threads busy, few enough that memory
    // holds only a handful of items whatever their size.
    static constexpr size_t kDepth = 16;

    // Starts reading items 1 to count of the collection, which must outlive this object.
    ReadAhead(outlook::Items& items, int32_t count, size_t depth = kDepth);
    // Stops the reading after the item being read, if any, and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next item in index order, as the collection gave it; what its fetch threw is thrown
    // here. Only for as many items as were asked for.
    std::unique_ptr<outlook::Item> Next();

private:
    struct Fetched {
        std::unique_ptr<outlook::Item> item;
        std::exception_ptr error;
    };

    void Read();
    size_t Batch() const { return std::max<size_t>(depth_ / 2, 1); }

    outlook::Items& items_;
    const int32_t count_;
    const size_t depth_;
    int32_t taken_ = 0;  // by Next(), on the run's thread
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Fetched> ready_;
    size_t wanted_ = 0;         // the run waits until this many are ready
    bool readerWaits_ = false;  // the reader waits for room
    bool stop_ = false;
    std::thread reader_;  // last: it starts when everything above is in place; none without read-ahead
};

}  // namespace tw
