#pragma once

// "Only export items from the last N days/weeks/months/years": the count and unit turned into a
// number of days, and the test an item's date must pass. Pure, so that the window (for its
// label) and the export run (for every item) compute the same thing from the controls' values.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tw {

class SettingsStore;

struct PeriodDays {
    int32_t days = 0;  // the period's length; 0 switches the filter off
    QString label;     // what lblPeriodDays shows: "(=61 days)", or empty for the unit "days"
};

// countText is the text of txtPeriods, read leniently ("1 2" is 12, "2.5" rounds half to even);
// unitText the selected entry of cmbPeriodType ("days", "weeks", "months", "years", any case;
// empty or unknown counts as days but keeps the "(=n days)" label). A period whose days fall
// outside the signed 32-bit range is limited to that range.
PeriodDays CalcPeriodDays(const QString& countText, const QString& unitText);

// True when an item dated `date` is to be exported as far as the period is concerned. Only
// calendar dates count: with 1 day, 23:59 yesterday is out and 00:01 today is in; future dates
// always pass. `today` is the local date from the program's clock.
bool IsWithinPeriod(bool enabled, int32_t days, const QDateTime& date, const QDate& today);

// The click on chkCheckDate: stores the new state at once as "CheckDate" ("1"/"0") in the
// profile's section. False when the store refused the write.
bool StoreCheckDate(SettingsStore& store, const QString& profile, bool checked);

}  // namespace tw
