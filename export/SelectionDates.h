#pragma once

// The dates of an item that the run's selection reads, by the date rule of its kind: the one
// list of them, for the period filter, the item cache and the parse worker.

#include "common/ItemKind.h"
#include "outlook/Outlook.h"

#include <array>
#include <cstddef>
#include <span>

namespace tw {

namespace selection_dates {
inline constexpr std::array<outlook::Prop, 1> kReceived{outlook::Prop::ReceivedTime};
inline constexpr std::array<outlook::Prop, 1> kModified{outlook::Prop::LastModificationTime};
inline constexpr std::array<outlook::Prop, 2> kStartOrEnd{outlook::Prop::Start, outlook::Prop::End};
}  // namespace selection_dates

// The dates a rule tests against the period, in the order it reads them (any one inside it
// passes); none for a rule that reads no date.
constexpr std::span<const outlook::Prop> DatesOfRule(DateRule rule)
{
    switch (rule) {
    case DateRule::Received:
        return selection_dates::kReceived;
    case DateRule::Modified:
        return selection_dates::kModified;
    case DateRule::StartOrEnd:
        return selection_dates::kStartOrEnd;
    default:
        return {};
    }
}

// Whether a rule passes a series that still has occurrences in the period, which it tells by
// IsRecurring and the series' end.
constexpr bool RuleReadsSeries(DateRule rule)
{
    return rule == DateRule::StartOrEnd;
}

inline constexpr outlook::Prop kSeriesEnd = outlook::Prop::PatternEndDate;

// Every date a rule reads, rule by rule, then the series' end: the order the item cache keeps
// them in.
inline constexpr std::array<outlook::Prop, 5> kSelectionDates = [] {
    std::array<outlook::Prop, 5> all{};
    size_t n = 0;
    for (const DateRule rule : {DateRule::Received, DateRule::Modified, DateRule::StartOrEnd})
        for (const outlook::Prop date : DatesOfRule(rule))
            all[n++] = date;
    all[n++] = kSeriesEnd;
    return n == all.size() ? all : throw "every date once";
}();

}  // namespace tw
