#include "export/ReadAhead.h"

namespace tw {

ReadAhead::ReadAhead(outlook::Items& items, int32_t count, size_t depth)
    : items_(items), count_(count), depth_(std::max<size_t>(depth, 1))
{
    if (items_.CanReadAhead() && count_ > 0)
        reader_ = std::thread([this] { Read(); });
}

ReadAhead::~ReadAhead()
{
    if (!reader_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

// The two threads hand items over in batches: the run, finding nothing read, waits until half
// the queue is (or the folder's last items are), and the reader, finding the queue full, waits
// until half of it is free. Each wakes the other only at those points, not for every item: a
// hand-over costs system calls and a switch of threads, as much as reading a small item.
std::unique_ptr<outlook::Item> ReadAhead::Next()
{
    if (taken_ >= count_)
        throw outlook::Error(QStringLiteral("There is no item %1 to read.").arg(taken_ + 1));
    if (!reader_.joinable())
        return items_.Item(++taken_);
    Fetched next;
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ready_.empty()) {
            wanted_ = std::min<size_t>(Batch(), static_cast<size_t>(count_ - taken_));
            changed_.wait(lock, [this] { return ready_.size() >= wanted_; });
            wanted_ = 0;
        }
        next = std::move(ready_.front());
        ready_.pop_front();
        wake = readerWaits_ && ready_.size() <= depth_ - Batch();
    }
    ++taken_;
    if (wake)
        changed_.notify_all();
    if (next.error)
        std::rethrow_exception(next.error);
    return std::move(next.item);
}

void ReadAhead::Read()
{
    for (int32_t index = 1; index <= count_; ++index) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (ready_.size() >= depth_) {
                readerWaits_ = true;
                changed_.wait(lock, [this] { return stop_ || ready_.size() <= depth_ - Batch(); });
                readerWaits_ = false;
            }
            if (stop_)
                return;
        }
        Fetched fetched;
        try {
            fetched.item = items_.Item(index);
        } catch (...) {
            fetched.error = std::current_exception();
        }
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ready_.push_back(std::move(fetched));
            wake = wanted_ > 0 && ready_.size() >= wanted_;
        }
        if (wake)
            changed_.notify_all();
    }
}

}  // namespace tw
