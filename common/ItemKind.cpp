/*
 * Translates between item kinds and their stored names through one table, whose index is the
 * kind's number in both directions.
 */
#include "ItemKind.h"

#include "common/Text.h"

#include <QLatin1String>
#include <array>

namespace tw {

namespace {

// In the order of the kinds' numbers.
constexpr std::array<QLatin1String, 7> kTypeNames = {
    Latin1("MAIL"),    Latin1("APPOINTMENT"), Latin1("CONTACT"), Latin1("TASK"),
    Latin1("JOURNAL"), Latin1("NOTE"),        Latin1("POST"),
};

}  // namespace

QString ItemTypeName(ItemKind kind)
{
    const auto number = static_cast<int32_t>(kind);
    // A source's number can lie outside the table, so it is checked before it becomes an index.
    if (number < 0 || number >= static_cast<int32_t>(kTypeNames.size()))
        return {};
    return kTypeNames[static_cast<size_t>(number)];
}

std::optional<ItemKind> ItemKindNamed(const QString& name)
{
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (name == kTypeNames[i])
            return static_cast<ItemKind>(i);
    return std::nullopt;
}

}  // namespace tw
