#pragma once

// What the first pass of an export learns of each item of a folder, kept for the second pass by
// the item's key so that the second need not read again what it would pass over.

#include "outlook/Outlook.h"

#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tw {

enum class Selection {
    Selected,
    NotOfKind,  // another class, no item, or a kind that is never written
    OutsidePeriod,  // of the kind, but the period filter keeps it out
};

// An item's key (Items::ItemKey) as the choice keeps it: 16 bytes of its SHA-256, whatever the
// key's length.
using KeyDigest = std::array<uint64_t, 2>;

// How the second pass takes each item of a folder that the first pass chose from.
struct ItemPlan {
    // Outside: passed over for the period; Cached: decided, and written where selected, from
    // the item cache
    enum Verdict : uint8_t { Read, PassOver, Outside, Cached };
    std::vector<uint8_t> verdicts;  // by index - 1
    std::vector<int32_t> toRead;  // the indexes to read, in order
    std::vector<std::pair<qint64, qint64>> cached;  // by index - 1, of a Cached one: its entry's place and size
};

// What the first pass, having read every item's class and dates, tells the second pass of one
// folder: the items it would pass over on reading them again (of another class, or kept out by
// the period under the same date rule), which it then need not read. A verdict belongs to the
// item it was made for, by the item's key, never to a place in the list: a folder may change
// between the passes (a mail expunged, another delivered, the count the same), and an item the
// first pass did not see, or whose key its collection cannot tell, is read and decided again.
// Kept only for a folder with items to pass over.
class ItemChoice {
public:
    // Takes the keys of the collection's items before the first pass reads them, so that a
    // key never names a file that took the place of the one read.
    void TakeKeys(outlook::Items& items, int32_t count);
    // The first pass's selection of the item at `index`. One it kept out for the period is
    // passed over again only when the second pass tests the same date (`sameDateRule`).
    void Note(int32_t index, Selection counted, bool sameDateRule);
    // Once the first pass is through the folder: only the verdicts stay.
    void Settle();
    bool PassesOverAny() const { return !notOfKind_.empty() || !outside_.empty(); }
    // The second pass's plan for the items of its collection, by their keys.
    ItemPlan PlanFor(outlook::Items& items, int32_t count) const;

private:
    std::vector<KeyDigest> keys_;  // while the first pass reads the folder; zero: none
    std::vector<KeyDigest> notOfKind_;  // the verdicts, sorted once settled: of another class
    std::vector<KeyDigest> outside_;  // of the kind, kept out by the period
};

// The choices of the first pass, by folder key.
using ItemChoices = QHash<QString, ItemChoice>;

}  // namespace tw
