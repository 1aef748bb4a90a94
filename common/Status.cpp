/*
 * Formats progress percents for display; zero, negative values and NaN all give the caption
 * without a percent.
 */
#include "Status.h"

#include "Numbers.h"

namespace tw {

double StatusPercentValue(double percent)
{
    return Val(DecimalText(percent));
}

QString BusyCaption(double value)
{
    if (value > 0)
        return QStringLiteral("Working (") + DecimalText(value) + QStringLiteral("%)...");
    return QStringLiteral("Working...");
}

}  // namespace tw
