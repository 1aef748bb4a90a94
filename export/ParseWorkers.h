#pragma once

// Items parsed in another process. The parser of the mail library keeps caches that no two
// threads may use at once, so a second thread parses little more than one does; a second
// process, the program itself started as a parse worker, parses alongside the run.
//
// The run starts one worker per large folder read whole that can share its items out
// (ShareItems), over the same stores (Application::StorePaths) and the same folder; WorkerItems
// is then the folder's third collection in ReadAhead, beside the two of the run. For each run of
// items it is asked for, the worker reads and parses them, writes each one's record with the
// writers the run would use, and sends back the record with what the run's selection reads of
// the item (ItemSnapshot, HandedRecord) over a socket; the run takes them as the items of that
// collection and appends the records as they came. An item whose record could not be written
// without a message goes back whole, for the run to write itself. It asks for the run it expects
// next before it needs it, so that the worker parses while the run writes; a run asked for that
// the worker has not been given yet is asked for then.
//
// A worker never outlives its run: it ends when its socket closes, dies with the thread that
// started it, and is killed and reaped when the run stops with it (Stop) or is done with it. A
// worker that dies, sends what is no item, or stays silent longer than the setup allows fails
// every item still awaited with WorkerFailed, which ends the run.

#include "export/ItemSnapshot.h"
#include "export/RecordWriters.h"
#include "outlook/Outlook.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace tw {

// How the run starts its workers; an empty program: none.
struct ParseWorkerSetup {
    QString program;
    QStringList arguments{QStringLiteral("--parse-worker")};
    // A worker that sends nothing for this long while items are awaited is taken for hung.
    std::chrono::milliseconds silence{std::chrono::minutes(2)};
    // ... and one that has not opened the folder after this long: opening a large store takes a
    // while.
    std::chrono::milliseconds opening{std::chrono::minutes(5)};
    // Folders of fewer items are read in this process alone: a worker costs a start and the
    // opening of the stores, which a first export of 2,000 mails did not win back and one of
    // 10,000 did.
    int32_t fromItems = 10000;

    bool Enabled() const { return !program.isEmpty(); }
};

// A worker adds a fourth busy process or thread to the run's three (the writing thread, two
// reading ones): on fewer cores than this it measured slower than none.
inline constexpr int kWorkerCores = 8;

// The workers of a run as the program starts them: `program` as the worker where the cores the
// program may run on (`cores`) are enough, none elsewhere; `asked`, when given (the
// TIDEWELL_PARSE_WORKERS setting), decides instead: 0 none, more than 0 the worker.
ParseWorkerSetup DefaultParseWorkers(const QString& program, int cores, std::optional<int> asked);

// What a worker is started for.
struct ParseWorkerRequest {
    QStringList stores;     // the paths the stores were opened from
    QString folder;         // the folder's path in the tree ("\\Store\\Inbox")
    int32_t count = 0;      // its items, as the run counted them
    SnapshotScope scope;    // what the records need of an item
    // Whether the worker writes the items' records (HandedRecord), for a folder of this kind and
    // with attachments listed or not, as the run's writers would; else items go back whole.
    bool records = false;
    ItemKind kind = ItemKind::Mail;
    bool attachments = false;
};

// What the worker's failure ends a run with.
class WorkerFailed final : public outlook::Error {
public:
    using Error::Error;
};

// The items of a folder as a worker parses them. Only ReadItems reads: the items come in the
// runs asked for, in order.
class WorkerItems final : public outlook::Items {
public:
    // Starts the worker and waits until it has the folder open with `count` items. Throws
    // WorkerFailed when it cannot be started or finds another folder than the run's.
    static std::unique_ptr<WorkerItems> Start(const ParseWorkerSetup& setup, const ParseWorkerRequest& request);
    ~WorkerItems() override;
    WorkerItems(const WorkerItems&) = delete;
    WorkerItems& operator=(const WorkerItems&) = delete;

    int32_t Count() override { return count_; }
    std::unique_ptr<outlook::Item> Item(int32_t index) override;
    // Runs of neighbouring items only (as a run of every item reads them); others throw.
    std::unique_ptr<ReadRun> ReadItems(std::vector<int32_t> indexes, Fetch what) override;
    bool CanReadAhead() const override { return true; }

    // Kills the worker, from any thread; what is awaited of it fails. Reaped on destruction.
    void Stop();
    pid_t Pid() const { return pid_; }

private:
    struct Asked {
        int32_t first;
        int32_t last;
        Fetch what;
        bool operator==(const Asked& other) const { return first == other.first && last == other.last && what == other.what; }
    };

    WorkerItems(pid_t pid, int socket, int32_t count, std::chrono::milliseconds silence);
    std::unique_ptr<ReadRun> ReadRange(int32_t first, int32_t last, Fetch what);
    void Ask(const Asked& run);
    QByteArray ReceiveFrame(std::chrono::milliseconds silence);
    void ReceiveAll(char* data, size_t size, std::chrono::milliseconds silence);
    [[noreturn]] void Fail(const QString& description);
    QString HowItEnded();
    void Reap();

    const pid_t pid_;
    const int socket_;
    const int32_t count_;
    const std::chrono::milliseconds silence_;
    static constexpr qsizetype kInboxBytes = 256 * 1024;
    QByteArray inbox_;         // received, not yet taken
    qsizetype inboxAt_ = 0;
    std::deque<Asked> asked_;  // sent to the worker, not yet taken back
    int32_t lastFirst_ = 0;
    QString failure_;          // once failed, every later read fails with it
    std::mutex reaping_;       // the pid is not killed once reaped
    bool reaped_ = false;
    QString ended_;            // how the reaped worker ended
};

// Kills the folder's worker, if any, when the run is done with the folder, so that a reading
// thread waiting for it ends before the read-ahead is stopped.
class WorkerStop {
public:
    explicit WorkerStop(outlook::Items* items) : worker_(dynamic_cast<WorkerItems*>(items)) {}
    ~WorkerStop()
    {
        if (worker_)
            worker_->Stop();
    }
    WorkerStop(const WorkerStop&) = delete;
    WorkerStop& operator=(const WorkerStop&) = delete;

private:
    WorkerItems* worker_;
};

// The longest frame either side takes. The other side is this program, but what comes over the
// socket is read as if it were not: a length over this ends the exchange before anything is
// allocated for it. A mail of the largest size read whole, its texts held twice, fits well.
inline constexpr quint32 kMaxFrameBytes = 1u << 30;

// The frames of the exchange, decoded and checked: false for bytes that are not such a frame,
// also where a count, an index or a property id lies outside what it may be.
// The worker's request (the run's pid first).
bool DecodeWorkerRequest(const QByteArray& bytes, qint64& parent, ParseWorkerRequest& request);
// A run of items asked for, within a folder of `count` items.
struct AskedRun {
    int32_t first = 0;
    int32_t last = 0;
    outlook::Items::Fetch what = outlook::Items::Fetch::Whole;
};
bool DecodeAskedRun(const QByteArray& bytes, int32_t count, AskedRun& asked);
// The worker's answer to the request: the folder open, or why not.
bool DecodeOpened(const QByteArray& bytes, bool& opened, QString& error);

// Opens the stores a worker is given.
using StoreOpener = std::function<std::shared_ptr<outlook::Application>(const QStringList& paths)>;

// The worker's side, on the socket at `socket`: reads its request, opens the folder, and sends
// back the runs of items asked for until the socket closes, their records written by writers
// made with `writers` (none: items go back whole). The process's exit code.
int ServeParseWorker(int socket, const StoreOpener& open, const RecordWritersFactory& writers = {});

}  // namespace tw
