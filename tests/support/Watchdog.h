#pragma once

// A timed wait over one test case: a case still running when its time is up ends the test
// program at once with a message that names the case, instead of hanging until the test
// runner's own timeout names no more than the program. For the tests of threads and worker
// processes, where a fault shows as a deadlock. Armed in the test class's init(), disarmed in
// its cleanup():
//
//   void init() { watchdog_.emplace(); }
//   void cleanup() { watchdog_.reset(); }
//   std::optional<test::Watchdog> watchdog_;

#include <QByteArray>
#include <QTest>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tw::test {

class Watchdog {
public:
    // Far beyond what any such case takes, also under the sanitizers, on a busy machine.
    static constexpr std::chrono::seconds kLimit{30};

    explicit Watchdog(std::chrono::milliseconds limit = kLimit)
        : name_(CaseName()), limit_(limit), thread_([this] { Watch(); })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // "Class::function(row)" of the case running now.
    static QByteArray CaseName()
    {
        QByteArray name = QTest::currentTestFunction() ? QByteArray(QTest::currentTestFunction()) : QByteArray("?");
        if (QTest::currentDataTag())
            name += '(' + QByteArray(QTest::currentDataTag()) + ')';
        return name;
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!done_changed_.wait_for(lock, limit_, [this] { return done_; }))
            qFatal("%s still runs after %lld ms: it hangs", name_.constData(), static_cast<long long>(limit_.count()));
    }

    const QByteArray name_;
    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once the rest is there
};

}  // namespace tw::test
