#pragma once

#include "common/Status.h"

#include <functional>
#include <optional>
#include <vector>

namespace tw::test {

// A status seam for logic tests: keeps every call in order.
class RecordingStatus final : public StatusSink {
public:
    struct Call {
        QString action;
        std::optional<double> percent;
    };

    void ShowStatus(const QString& action, std::optional<double> percent) override
    {
        calls.push_back({action, percent});
        if (onStatus)
            onStatus();
    }

    // The last non-empty action text, as the status line would show it.
    QString LastAction() const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (!it->action.isEmpty())
                return it->action;
        return {};
    }

    std::vector<Call> calls;
    std::function<void()> onStatus;  // runs on every call, as the event pass would
};

}  // namespace tw::test
