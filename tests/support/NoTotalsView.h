#pragma once

// A totals view that shows nothing: for tests that refresh the checked totals only so that the
// export has its base, as the window does before every export.

#include "tree/Totals.h"

namespace tw::test {

class NoTotalsView final : public TotalsView {
public:
    void ShowCheckedTotals(const QString&, const QString&) override {}
    void SetBusyPointer(bool) override {}
};

}  // namespace tw::test
