/*
 * Carries the verdicts of a counting pass over to a later plan, so that the plan can leave out
 * items already ruled out. TakeKeys digests the item keys, Note files a digest under its verdict,
 * Settle sorts the verdicts, and PlanFor looks up each item's key in them. Matching goes by key,
 * not by position, so the order of items may differ between the two.
 */
#include "export/ItemChoice.h"

#include "export/ShortDigest.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

namespace tw {

namespace {

// The keys of a collection's items as digests, one hash kept for all of them.
class ItemKeys {
public:
    explicit ItemKeys(outlook::Items& items) : items_(items) {}

    // The key of the item at `index`; none where the collection cannot tell it.
    std::optional<KeyDigest> At(int32_t index)
    {
        QByteArray key;
        try {
            key = items_.ItemKey(index);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (key.isEmpty())
            return std::nullopt;
        return hash_.Of(key);
    }

private:
    outlook::Items& items_;
    ShortDigest hash_;
};

}  // namespace

void ItemChoice::TakeKeys(outlook::Items& items, int32_t count)
{
    ItemKeys keys(items);
    keys_.assign(static_cast<size_t>(std::max(count, 0)), KeyDigest{});
    // A default digest marks an item without a key; Note skips it.
    for (int32_t i = 1; i <= count; ++i)
        keys_[static_cast<size_t>(i - 1)] = keys.At(i).value_or(KeyDigest{});
}

void ItemChoice::Note(int32_t index, Selection counted, bool sameDateRule)
{
    // Index 0 wraps to a huge value here, so the bounds check drops it too.
    const auto at = static_cast<size_t>(index - 1);
    if (at >= keys_.size() || keys_[at] == KeyDigest{})
        return;
    if (counted == Selection::NotOfKind)
        notOfKind_.push_back(keys_[at]);
    else if (counted == Selection::OutsidePeriod && sameDateRule)
        outside_.push_back(keys_[at]);
}

void ItemChoice::Settle()
{
    // With the keys gone, a later Note records nothing.
    keys_ = {};
    for (std::vector<KeyDigest>* verdicts : {&notOfKind_, &outside_}) {
        // PlanFor's binary searches need this order.
        std::sort(verdicts->begin(), verdicts->end());
        verdicts->shrink_to_fit();
    }
}

ItemPlan ItemChoice::PlanFor(outlook::Items& items, int32_t count) const
{
    ItemKeys keys(items);
    ItemPlan plan;
    plan.verdicts.assign(static_cast<size_t>(std::max(count, 0)), ItemPlan::Read);
    for (int32_t i = 1; i <= count; ++i) {
        uint8_t& verdict = plan.verdicts[static_cast<size_t>(i - 1)];
        if (const std::optional<KeyDigest> key = keys.At(i)) {
            if (std::binary_search(outside_.begin(), outside_.end(), *key))
                verdict = ItemPlan::Outside;
            else if (std::binary_search(notOfKind_.begin(), notOfKind_.end(), *key))
                verdict = ItemPlan::PassOver;
        }
        // Items without a key stay Read. With three items and the second outside, toRead is 1, 3.
        if (verdict == ItemPlan::Read)
            plan.toRead.push_back(i);
    }
    return plan;
}

}  // namespace tw
