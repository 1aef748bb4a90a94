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

// The busy (hourglass) mouse pointer over the main window while long work runs.
class BusyPointer {
public:
    virtual ~BusyPointer() = default;
    virtual void SetBusyPointer(bool busy) = 0;
};

// Shows the busy pointer for its lifetime, so that every way out of the work restores it.
class BusyPointerScope {
public:
    explicit BusyPointerScope(BusyPointer& pointer) : pointer_(pointer) { pointer_.SetBusyPointer(true); }
    ~BusyPointerScope() { pointer_.SetBusyPointer(false); }
    BusyPointerScope(const BusyPointerScope&) = delete;
    BusyPointerScope& operator=(const BusyPointerScope&) = delete;

private:
    BusyPointer& pointer_;
};

// A percent as the status shows it: turned into decimal text (15 significant digits) and the
// number at the start of that text read back.
double StatusPercentValue(double percent);

// The busy window's caption for a shown percent value.
QString BusyCaption(double value);

}  // namespace tw
