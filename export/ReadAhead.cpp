#include "export/ReadAhead.h"

namespace tw {

ReadAhead::ReadAhead(outlook::Items& items, int32_t count, size_t depth, outlook::Items* second)
    : items_(items), count_(count), depth_(std::max<size_t>(depth, 1))
{
    if (!items_.CanReadAhead() || count_ <= 0)
        return;
    lanes_.push_back(std::make_unique<Lane>(items_));
    if (second != nullptr && second->CanReadAhead() && static_cast<size_t>(count_) > Batch())
        lanes_.push_back(std::make_unique<Lane>(*second));
    try {
        for (size_t n = 0; n < lanes_.size(); ++n)
            lanes_[n]->reader = std::thread([this, n] { Read(*lanes_[n], n); });
    } catch (...) {
        Stop();
        throw;
    }
}

ReadAhead::~ReadAhead()
{
    Stop();
}

void ReadAhead::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (const auto& lane : lanes_) {
        if (lane->reader.joinable())
            lane->reader.join();
    }
}

// The threads hand items over a stripe at a time: the run, finding nothing read in the lane of
// the next item, waits until the rest of that item's stripe is, and a reader, finding its queue
// full, waits until half of it is free. Each wakes the other only at those points, not for every
// item: a hand-over costs system calls and a switch of threads, as much as reading a small item.
std::unique_ptr<outlook::Item> ReadAhead::Next()
{
    if (taken_ >= count_)
        throw outlook::Error(QStringLiteral("There is no item %1 to read.").arg(taken_ + 1));
    if (lanes_.empty())
        return items_.Item(++taken_);
    Lane& lane = LaneOf(taken_ + 1);
    Fetched next;
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (lane.ready.empty()) {
            const size_t stripeEnd = std::min<size_t>((static_cast<size_t>(taken_) / Batch() + 1) * Batch(), static_cast<size_t>(count_));
            wanted_ = stripeEnd - static_cast<size_t>(taken_);
            awaited_ = &lane;
            changed_.wait(lock, [&] { return lane.ready.size() >= wanted_; });
            awaited_ = nullptr;
        }
        next = std::move(lane.ready.front());
        lane.ready.pop_front();
        wake = lane.waits && lane.ready.size() <= depth_ - Batch();
    }
    ++taken_;
    if (wake)
        changed_.notify_all();
    if (next.error)
        std::rethrow_exception(next.error);
    return std::move(next.item);
}

// Lane `number` of n reads the stripes number, number + n, number + 2n, ..., a stripe in one
// fetch (FetchItems) once its queue has room for all of it.
void ReadAhead::Read(Lane& lane, size_t number)
{
    const size_t stripe = Batch();
    for (size_t first = number * stripe + 1; first <= static_cast<size_t>(count_); first += lanes_.size() * stripe) {
        const size_t last = std::min(first + stripe - 1, static_cast<size_t>(count_));
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (lane.ready.size() > depth_ - stripe) {
                lane.waits = true;
                changed_.wait(lock, [&] { return stop_ || lane.ready.size() <= depth_ - stripe; });
                lane.waits = false;
            }
            if (stop_)
                return;
        }
        lane.items.FetchItems(static_cast<int32_t>(first), static_cast<int32_t>(last), outlook::Items::Fetch::Whole,
                              [&](std::unique_ptr<outlook::Item> item, std::exception_ptr error) {
                                  bool wake = false;
                                  {
                                      const std::lock_guard<std::mutex> lock(mutex_);
                                      lane.ready.push_back({std::move(item), error});
                                      wake = awaited_ == &lane && lane.ready.size() >= wanted_;
                                  }
                                  if (wake)
                                      changed_.notify_all();
                              });
    }
}

}  // namespace tw
