#include "PeriodFilter.h"

#include "common/Numbers.h"
#include "settings/Keys.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <limits>

namespace tw {

namespace {

constexpr int64_t kMinDays = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxDays = std::numeric_limits<int32_t>::max();

// q / 12 rounded to the nearest whole number, a half going to the even neighbour.
int64_t DivideBy12HalfEven(int64_t q)
{
    int64_t base = q / 12;
    int64_t rest = q % 12;
    if (rest < 0) {  // floor division, so that rest is 0..11
        rest += 12;
        --base;
    }
    if (rest > 6 || (rest == 6 && base % 2 != 0))
        ++base;
    return base;
}

int64_t Limit(int64_t days)
{
    return std::clamp(days, kMinDays, kMaxDays);
}

}  // namespace

PeriodDays CalcPeriodDays(const QString& countText, const QString& unitText)
{
    const double n = RoundHalfEven(Val(countText));
    const QString unit = unitText.toUpper();

    // A count beyond the 32-bit range gives a period beyond it in every unit; otherwise the
    // products are exact in 64 bits and only the result is limited.
    int64_t days = 0;
    if (n > static_cast<double>(kMaxDays)) {
        days = kMaxDays;
    } else if (n < static_cast<double>(kMinDays)) {
        days = kMinDays;
    } else {
        const auto count = static_cast<int64_t>(n);
        if (unit == QLatin1String("WEEKS"))
            days = count * 7;
        else if (unit == QLatin1String("MONTHS"))
            days = DivideBy12HalfEven(count * 365);
        else if (unit == QLatin1String("YEARS"))
            days = count * 365;
        else
            days = count;
        days = Limit(days);
    }

    PeriodDays result;
    result.days = static_cast<int32_t>(days);
    if (unit != QLatin1String("DAYS"))
        result.label = QStringLiteral("(=") + QString::number(result.days) +
                       (result.days == 1 ? QStringLiteral(" day)") : QStringLiteral(" days)"));
    return result;
}

bool IsWithinPeriod(bool enabled, int32_t days, const QDateTime& date, const QDate& today)
{
    if (!enabled || days == 0)
        return true;
    const int64_t age = date.date().daysTo(today);
    return age < days;
}

bool StoreCheckDate(SettingsStore& store, const QString& profile, bool checked)
{
    return store.WriteSetting(keys::ProfileSection(profile), keys::CheckDate.name,
                              checked ? keys::Checked : keys::Unchecked);
}

}  // namespace tw
