#pragma once

#include "outlook/Outlook.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tw {

// Adds to a program-wide counter, stopping at the ends of its range instead of overflowing, so
// that an enormous store gives a capped figure rather than a stopped program.
inline void AddCount(int32_t& total, int64_t amount)
{
    const int64_t sum = static_cast<int64_t>(total) + amount;
    total = static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

// The folder's item count; a folder without an item collection holds none.
inline int32_t ItemCount(outlook::Folder& folder)
{
    const auto items = folder.GetItems();
    return items ? items->Count() : 0;
}

}  // namespace tw
