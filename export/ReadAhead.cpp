#include "export/ReadAhead.h"

namespace tw {

namespace {

// A stripe whose reading failed as a whole: each of its items fails with that.
class FailedStripe final : public outlook::Items::ReadRun {
public:
    FailedStripe(size_t items, std::exception_ptr error) : items_(items), error_(std::move(error)) {}
    void Parse(const outlook::Items::ItemTaker& take) override
    {
        for (size_t n = 0; n < items_; ++n)
            take(nullptr, error_);
    }

private:
    size_t items_;
    std::exception_ptr error_;
};

}  // namespace

ReadAhead::ReadAhead(outlook::Items& items, int32_t count, size_t depth, outlook::Items* second,
                     outlook::Items::Fetch what, qint64 aheadBytes, outlook::Items* third)
    : items_(items), count_(count), what_(what), depth_(std::max<size_t>(depth, 1)), aheadBytes_(aheadBytes)
{
    Start(second, third);
}

ReadAhead::ReadAhead(outlook::Items& items, std::vector<int32_t> indexes, size_t depth, outlook::Items* second,
                     outlook::Items::Fetch what, qint64 aheadBytes)
    : items_(items), indexes_(std::move(indexes)), count_(static_cast<int32_t>(indexes_.size())), what_(what),
      depth_(std::max<size_t>(depth, 1)), aheadBytes_(aheadBytes)
{
    Start(second, nullptr);
}

void ReadAhead::Start(outlook::Items* second, outlook::Items* third)
{
    if (!items_.CanReadAhead() || count_ < kFewItems)
        return;
    items_.LoadReaders();
    lanes_.push_back(std::make_unique<Lane>(items_));
    if (second != nullptr && second->CanReadAhead() && static_cast<size_t>(count_) > Batch())
        lanes_.push_back(std::make_unique<Lane>(*second));
    if (third != nullptr && lanes_.size() == 2 && third->CanReadAhead() && static_cast<size_t>(count_) > 2 * Batch())
        lanes_.push_back(std::make_unique<Lane>(*third));
    try {
        for (size_t n = 0; n < lanes_.size(); ++n)
            lanes_[n]->reader = std::thread([this, n] { Read(*lanes_[n], n); });
        if (lanes_.size() == 1) {
            Lane& lane = *lanes_[0];
            const size_t parsers = items_.CanParseSideBySide() ? 2 : 1;
            // Sized first: each parser reads the count when it checks for room.
            lane.parsers.resize(parsers);
            for (std::thread& parser : lane.parsers)
                parser = std::thread([this, &lane] { Parse(lane); });
        }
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
        for (std::thread& parser : lane->parsers) {
            if (parser.joinable())
                parser.join();
        }
    }
}

// The threads hand items over a stripe at a time: the run, finding nothing read in the lane of
// the next item, waits until the rest of that item's stripe is, and a parser, finding its queue
// full, waits until there is room for a stripe. Each wakes the other only at those points, not
// for every item: a hand-over costs system calls and a switch of threads, as much as reading a
// small item.
std::unique_ptr<outlook::Item> ReadAhead::Next()
{
    if (taken_ >= count_)
        throw outlook::Error(QStringLiteral("There is no item %1 to read.").arg(taken_ + 1));
    if (lanes_.empty()) {
        ++taken_;
        return items_.FetchItem(IndexAt(static_cast<size_t>(taken_)), what_);
    }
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
        // The stripe's bytes are free once its last item is taken.
        bool freed = false;
        if (!lane.held.empty() && lane.held.front().first == static_cast<size_t>(taken_) + 1) {
            lane.bytes -= lane.held.front().second;
            lane.held.pop_front();
            freed = true;
        }
        wake = lane.waits > 0 && (freed || RoomForStripe(lane));
    }
    ++taken_;
    if (wake)
        changed_.notify_all();
    if (next.error)
        std::rethrow_exception(next.error);
    return std::move(next.item);
}

// A parser waits for room in the queue alone: the bytes it would wait for are freed only as the
// run takes items, which may be waiting for that very parser.
void ReadAhead::WaitForRoom(Lane& lane, std::unique_lock<std::mutex>& lock, bool reads)
{
    const auto room = [&] { return RoomForStripe(lane) && (!reads || BytesLeft(lane)); };
    if (room())
        return;
    ++lane.waits;
    changed_.wait(lock, [&] { return stop_ || room(); });
    --lane.waits;
}

void ReadAhead::Hold(Lane& lane, size_t last, qint64 bytes)
{
    if (bytes <= 0)
        return;
    lane.bytes += bytes;
    lane.held.emplace_back(last, bytes);
}

std::unique_ptr<outlook::Items::ReadRun> ReadAhead::ReadStripe(Lane& lane, size_t first, size_t last)
{
    try {
        std::vector<int32_t> indexes;
        indexes.reserve(last - first + 1);
        for (size_t position = first; position <= last; ++position)
            indexes.push_back(IndexAt(position));
        return lane.items.ReadItems(std::move(indexes), what_);
    } catch (...) {
        return std::make_unique<FailedStripe>(last - first + 1, std::current_exception());
    }
}

void ReadAhead::ParseStripe(Lane& lane, outlook::Items::ReadRun& run)
{
    run.Parse([&](std::unique_ptr<outlook::Item> item, std::exception_ptr error) {
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            lane.ready.push_back({std::move(item), std::move(error)});
            wake = awaited_ == &lane && lane.ready.size() >= wanted_;
        }
        if (wake)
            changed_.notify_all();
    });
}

// Lane `number` of n reads the stripes number, number + n, number + 2n, ... Alone, it hands
// each stripe read to its parser, at most kReadStripes ahead; one of two parses its stripes
// itself, each once its queue has room for all of the stripe.
void ReadAhead::Read(Lane& lane, size_t number)
{
    const size_t stripe = Batch();
    const bool parses = lanes_.size() > 1;  // else the lane's parser does
    for (size_t first = number * stripe + 1; first <= static_cast<size_t>(count_); first += lanes_.size() * stripe) {
        const size_t last = std::min(first + stripe - 1, static_cast<size_t>(count_));
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (parses) {
                WaitForRoom(lane, lock, true);
            } else {
                ++lane.waits;
                changed_.wait(lock, [&] { return stop_ || (lane.read.size() < kReadStripes && BytesLeft(lane)); });
                --lane.waits;
            }
            if (stop_)
                return;
        }
        std::unique_ptr<outlook::Items::ReadRun> run = ReadStripe(lane, first, last);
        if (parses) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                Hold(lane, last, run->Bytes());
            }
            ParseStripe(lane, *run);
            continue;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            Hold(lane, last, run->Bytes());
            lane.read.push_back(std::move(run));
        }
        changed_.notify_all();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lane.allRead = true;
    }
    changed_.notify_all();
}

// A parser of a lane that reads alone: takes the stripes in the order they were read, each once
// the queue has room for all of it. One parser hands each item on as it is parsed; of two, each
// hands its stripe on whole, in the order the stripes were taken.
void ReadAhead::Parse(Lane& lane)
{
    const bool alone = lane.parsers.size() == 1;
    for (;;) {
        std::unique_ptr<outlook::Items::ReadRun> run;
        uint64_t turn = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !lane.read.empty() || lane.allRead; });
            if (stop_ || lane.read.empty())
                return;
            WaitForRoom(lane, lock, false);
            if (stop_ || lane.read.empty())  // the other parser may have taken the last
                return;
            run = std::move(lane.read.front());
            lane.read.pop_front();
            if (!alone)
                turn = lane.taken++;
        }
        changed_.notify_all();  // the reader may read the next stripe
        if (alone) {
            ParseStripe(lane, *run);
            continue;
        }
        std::vector<Fetched> parsed;
        run->Parse([&](std::unique_ptr<outlook::Item> item, std::exception_ptr error) {
            parsed.push_back({std::move(item), std::move(error)});
        });
        run.reset();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || lane.handed == turn; });
            if (stop_)
                return;
            for (Fetched& fetched : parsed)
                lane.ready.push_back(std::move(fetched));
            ++lane.handed;
        }
        changed_.notify_all();
    }
}

}  // namespace tw
