#pragma once

#include <QString>
#include <optional>

namespace tw {

// The one status and progress call. The main window implements it; logic only sees this seam.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    virtual void ShowStatus(const QString& action, std::optional<double> percent = std::nullopt) = 0;
};

// A percent as the status shows it: turned into decimal text (15 significant digits) and the
// number at the start of that text read back.
double StatusPercentValue(double percent);

// The busy window's caption for a shown percent value.
QString BusyCaption(double value);

}  // namespace tw
