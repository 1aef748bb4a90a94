#include "export/ParseWorkers.h"

#include "common/ConsoleUi.h"
#include "common/ProgramState.h"
#include "format/FileWriter.h"
#include "outlook/modOutlook.h"

#include <QDataStream>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <numeric>
#include <vector>

extern char** environ;

namespace tw {

namespace {

constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;
// Both ends are this program on this machine: texts go as they are held, without swapping.
constexpr QDataStream::ByteOrder kByteOrder = QDataStream::LittleEndian;

// Every message is a frame: its length, then its bytes.
using FrameLength = quint32;

void AppendFrame(QByteArray& out, const QByteArray& bytes)
{
    const FrameLength length = static_cast<FrameLength>(bytes.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out += bytes;
}

// All the bytes, or false when the socket failed or closed. The worker writes so that a run
// gone away ends it (SIGPIPE); the run sends so that a worker gone away only fails the send.
bool SendAll(int socket, const QByteArray& bytes, int flags)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(socket, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), flags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool SendFrame(int socket, const QByteArray& bytes, int flags)
{
    QByteArray frame;
    AppendFrame(frame, bytes);
    return SendAll(socket, frame, flags);
}

// Blocks until the whole size has come; false when the socket closed or failed first.
bool ReceiveBlocking(int socket, char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(socket, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// False too for a frame longer than either side sends: the rest is not waited for.
bool ReceiveFrameBlocking(int socket, QByteArray& bytes)
{
    FrameLength length = 0;
    if (!ReceiveBlocking(socket, reinterpret_cast<char*>(&length), sizeof length) || length > kMaxFrameBytes)
        return false;
    bytes.resize(static_cast<int>(length));
    return ReceiveBlocking(socket, bytes.data(), length);
}

template <typename... Values>
QByteArray Encode(const Values&... values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out.setByteOrder(kByteOrder);
    (out << ... << values);
    return bytes;
}

// One stream over bytes of the other side; Ended() when they held what was read and no more.
struct Decoder {
    explicit Decoder(const QByteArray& bytes) : in(bytes)
    {
        in.setVersion(kStreamVersion);
        in.setByteOrder(kByteOrder);
    }
    bool Ended() const { return in.status() == QDataStream::Ok && in.atEnd(); }

    QDataStream in;
};

const QString kWorker = QStringLiteral("The process parsing the folder's items");

// --- the worker's side ---

// The answer to the request: the folder's items open, or why not.
bool SendOpened(int socket, const QString& error)
{
    return SendFrame(socket, Encode(error.isEmpty(), error), 0);
}

// An item too large to go in one frame goes as an item that could not be read, so that it costs
// only itself.
QByteArray ItemFrame(int32_t index, const ItemSnapshot& snapshot)
{
    QByteArray bytes = EncodeSnapshot(index, snapshot);
    if (bytes.size() <= static_cast<qsizetype>(kMaxFrameBytes))
        return bytes;
    const auto tooLarge = std::make_exception_ptr(
        outlook::Error(QStringLiteral("The item is too large to be handed over by %1.").arg(kWorker.toLower())));
    return EncodeSnapshot(index, TakeSnapshot(nullptr, tooLarge, {}));
}

std::unique_ptr<outlook::Items> OpenFolderItems(const ParseWorkerRequest& request, const StoreOpener& open,
                                                ProgramState& state, QString& error)
{
    try {
        state.OutlookApp = open(request.stores);
        ConsoleUi ui;
        const std::unique_ptr<outlook::Folder> folder = GetFolderByPath(state, ui, request.folder);
        std::unique_ptr<outlook::Items> items = folder ? folder->GetItems() : nullptr;
        if (!items) {
            error = QStringLiteral("The folder %1 cannot be found.").arg(request.folder);
            return nullptr;
        }
        const int32_t count = items->Count();
        if (count != request.count) {
            error = QStringLiteral("The folder %1 holds %2 items now, not %3.").arg(request.folder).arg(count).arg(request.count);
            return nullptr;
        }
        return items;
    } catch (const std::exception& failure) {
        error = ErrorDescription(failure);
        return nullptr;
    }
}

// Items go out together up to about this much, not one send each.
constexpr qsizetype kSendBytes = 48 * 1024;

// The item as it goes back: its record with what the selection reads of it, where the writers
// write it without a message; else whole.
ItemSnapshot Answer(outlook::Item* item, std::exception_ptr error, const ParseWorkerRequest& request,
                    RecordWriters* writers, outlook::Items::Fetch what)
{
    if (writers && item && !error && what == outlook::Items::Fetch::Whole) {
        HandedRecord record;
        if (writers->HandRecord(request.kind, *item, record)) {
            ItemSnapshot snapshot = TakeSnapshot(item, error, SnapshotScope::Selection());
            snapshot.record = std::move(record);
            return snapshot;
        }
    }
    return TakeSnapshot(item, error, request.scope);
}

// Reads and parses one run and sends its items back through `out`, which keeps its size from
// run to run; false when the run has gone away.
bool SendRun(int socket, outlook::Items& items, int32_t first, int32_t last, outlook::Items::Fetch what,
             const ParseWorkerRequest& request, RecordWriters* writers, QByteArray& out)
{
    int32_t index = first;
    bool sent = true;
    const auto send = [&](std::unique_ptr<outlook::Item> item, std::exception_ptr error) {
        AppendFrame(out, ItemFrame(index, Answer(item.get(), error, request, writers, what)));
        ++index;
        if (out.size() >= kSendBytes) {
            sent = sent && SendAll(socket, out, 0);
            out.resize(0);
        }
    };
    try {
        std::vector<int32_t> indexes(static_cast<size_t>(std::max(0, last - first + 1)));
        std::iota(indexes.begin(), indexes.end(), first);
        items.ReadItems(std::move(indexes), what)->Parse(send);
    } catch (const std::exception&) {
        const std::exception_ptr error = std::current_exception();
        while (index <= last)
            send(nullptr, error);
    }
    sent = sent && SendAll(socket, out, 0);
    out.resize(0);
    return sent;
}

}  // namespace

bool DecodeWorkerRequest(const QByteArray& bytes, qint64& parent, ParseWorkerRequest& request)
{
    Decoder decoder(bytes);
    QDataStream& in = decoder.in;
    in >> parent;
    ReadStringList(in, request.stores);
    qint32 kind = 0;
    in >> request.folder >> request.count >> request.scope >> request.records >> kind >> request.attachments;
    request.kind = static_cast<ItemKind>(kind);
    return decoder.Ended() && request.count >= 0 && kind >= static_cast<qint32>(ItemKind::Mail)
           && kind <= static_cast<qint32>(ItemKind::Note);
}

bool DecodeAskedRun(const QByteArray& bytes, int32_t count, AskedRun& asked)
{
    Decoder decoder(bytes);
    qint32 first = 0;
    qint32 last = 0;
    qint32 what = 0;
    decoder.in >> first >> last >> what;
    if (!decoder.Ended() || first < 1 || last > count || first > last)
        return false;
    if (what != static_cast<qint32>(outlook::Items::Fetch::Whole)
        && what != static_cast<qint32>(outlook::Items::Fetch::Dates))
        return false;
    asked = {first, last, static_cast<outlook::Items::Fetch>(what)};
    return true;
}

bool DecodeOpened(const QByteArray& bytes, bool& opened, QString& error)
{
    Decoder decoder(bytes);
    decoder.in >> opened >> error;
    return decoder.Ended();
}

ParseWorkerSetup DefaultParseWorkers(const QString& program, int cores, std::optional<int> asked)
{
    const bool wanted = asked ? *asked > 0 : cores >= kWorkerCores;
    return wanted ? ParseWorkerSetup{program} : ParseWorkerSetup{};
}

int ServeParseWorker(int socket, const StoreOpener& open, const RecordWritersFactory& writers)
{
    // Ends with the thread of the run that started it, whatever becomes of the socket.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QByteArray bytes;
    ParseWorkerRequest request;
    qint64 parent = 0;
    if (!ReceiveFrameBlocking(socket, bytes) || !DecodeWorkerRequest(bytes, parent, request))
        return 2;
    if (::getppid() != static_cast<pid_t>(parent))
        return 2;  // the run ended before the worker could mark itself to die with it
    ProgramState state;
    QString error;
    const std::unique_ptr<outlook::Items> items = OpenFolderItems(request, open, state, error);
    if (!SendOpened(socket, error) || !items)
        return 1;
    // The writers never write to this file: each record goes into its own bytes.
    twf::FileWriter unopened;
    ConsoleUi ui;
    ExportOptions options;
    options.Att = request.attachments;
    const std::unique_ptr<RecordWriters> recordWriters =
        request.records && writers ? writers(unopened, ui, options) : nullptr;
    // Reserved once, below the size the heap maps on its own: a buffer made and freed for every
    // run was mapped and unmapped each time.
    QByteArray out;
    out.reserve(2 * kSendBytes);
    for (;;) {
        AskedRun asked;
        if (!ReceiveFrameBlocking(socket, bytes))
            return 0;  // the run is done with the folder
        if (!DecodeAskedRun(bytes, request.count, asked))
            return 2;
        if (!SendRun(socket, *items, asked.first, asked.last, asked.what, request, recordWriters.get(), out))
            return 0;
    }
}

// --- the run's side ---

namespace {

// The items of a run, as the worker sent them.
class ReceivedRun final : public outlook::Items::ReadRun {
public:
    ReceivedRun(std::vector<ItemSnapshot> snapshots, qint64 bytes) : snapshots_(std::move(snapshots)), bytes_(bytes) {}
    void Parse(const outlook::Items::ItemTaker& take) override
    {
        for (ItemSnapshot& snapshot : snapshots_) {
            std::unique_ptr<outlook::Item> item;
            std::exception_ptr error;
            try {
                item = SnapshotItem(std::move(snapshot));
            } catch (const std::exception&) {
                error = std::current_exception();
            }
            take(std::move(item), error);
        }
    }

    qint64 Bytes() const override { return bytes_; }

private:
    std::vector<ItemSnapshot> snapshots_;
    qint64 bytes_;  // as they came
};

std::vector<std::string> Arguments(const ParseWorkerSetup& setup)
{
    std::vector<std::string> arguments{QFile::encodeName(setup.program).toStdString()};
    for (const QString& argument : setup.arguments)
        arguments.push_back(QFile::encodeName(argument).toStdString());
    return arguments;
}

// Starts the program with the socket as its standard input; its pid.
pid_t SpawnWorker(const ParseWorkerSetup& setup, int socket)
{
    std::vector<std::string> arguments = Arguments(setup);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socket, STDIN_FILENO);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw WorkerFailed(QStringLiteral("%1 cannot be started: %2").arg(kWorker, QString::fromLocal8Bit(std::strerror(failed))));
    return pid;
}

}  // namespace

std::unique_ptr<WorkerItems> WorkerItems::Start(const ParseWorkerSetup& setup, const ParseWorkerRequest& request)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        throw WorkerFailed(QStringLiteral("%1 cannot be started: %2").arg(kWorker, QString::fromLocal8Bit(std::strerror(errno))));
    pid_t pid = 0;
    try {
        pid = SpawnWorker(setup, sockets[1]);
    } catch (...) {
        ::close(sockets[0]);
        ::close(sockets[1]);
        throw;
    }
    ::close(sockets[1]);
    std::unique_ptr<WorkerItems> worker(new WorkerItems(pid, sockets[0], request.count, setup.silence));
    const QByteArray asked = Encode(static_cast<qint64>(::getpid()), request.stores, request.folder, request.count,
                                    request.scope, request.records, static_cast<qint32>(request.kind),
                                    request.attachments);
    if (!SendFrame(worker->socket_, asked, MSG_NOSIGNAL))
        worker->Fail(QStringLiteral("%1 ended unexpectedly (%2).").arg(kWorker, worker->HowItEnded()));
    bool opened = false;
    QString error;
    if (!DecodeOpened(worker->ReceiveFrame(setup.opening), opened, error))
        worker->Fail(QStringLiteral("%1 sent what is no answer.").arg(kWorker));
    if (!opened)
        worker->Fail(error);
    return worker;
}

WorkerItems::WorkerItems(pid_t pid, int socket, int32_t count, std::chrono::milliseconds silence)
    : pid_(pid), socket_(socket), count_(count), silence_(silence)
{
}

WorkerItems::~WorkerItems()
{
    Stop();
    Reap();
    ::close(socket_);
}

void WorkerItems::Stop()
{
    const std::lock_guard<std::mutex> lock(reaping_);
    if (!reaped_)
        ::kill(pid_, SIGKILL);
}

void WorkerItems::Reap()
{
    const std::lock_guard<std::mutex> lock(reaping_);
    if (reaped_)
        return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFSIGNALED(status))
        ended_ = QStringLiteral("killed by signal %1").arg(WTERMSIG(status));
    else
        ended_ = QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
}

// Once the socket has closed: the worker is gone, or about to be.
QString WorkerItems::HowItEnded()
{
    Reap();
    return ended_;
}

void WorkerItems::Fail(const QString& description)
{
    Stop();
    failure_ = description;
    throw WorkerFailed(description);
}

// Takes what has come from the inbox, and fills it from the socket, as much as is there, when
// it is empty: one call for many small items.
void WorkerItems::ReceiveAll(char* data, size_t size, std::chrono::milliseconds silence)
{
    while (size > 0) {
        if (inboxAt_ < inbox_.size()) {
            const size_t taken = std::min(size, static_cast<size_t>(inbox_.size() - inboxAt_));
            std::memcpy(data, inbox_.constData() + inboxAt_, taken);
            inboxAt_ += static_cast<qsizetype>(taken);
            data += taken;
            size -= taken;
            continue;
        }
        pollfd waiting{socket_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(silence.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            Fail(QStringLiteral("%1 sent nothing for %2 ms.").arg(kWorker).arg(silence.count()));
        inbox_.resize(kInboxBytes);
        inboxAt_ = 0;
        const ssize_t n = ready < 0 ? -1 : ::recv(socket_, inbox_.data(), static_cast<size_t>(kInboxBytes), MSG_DONTWAIT);
        inbox_.resize(n > 0 ? static_cast<qsizetype>(n) : 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            const QString ended = HowItEnded();
            Fail(QStringLiteral("%1 ended unexpectedly (%2).").arg(kWorker, ended));
        }
    }
}

QByteArray WorkerItems::ReceiveFrame(std::chrono::milliseconds silence)
{
    FrameLength length = 0;
    ReceiveAll(reinterpret_cast<char*>(&length), sizeof length, silence);
    if (length > kMaxFrameBytes)
        Fail(QStringLiteral("%1 sent a frame of %2 bytes, more than the %3 a frame may hold.")
                 .arg(kWorker)
                 .arg(length)
                 .arg(kMaxFrameBytes));
    QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
    ReceiveAll(bytes.data(), length, silence);
    return bytes;
}

void WorkerItems::Ask(const Asked& run)
{
    if (!SendFrame(socket_, Encode(qint32(run.first), qint32(run.last), static_cast<qint32>(run.what)), MSG_NOSIGNAL)) {
        const QString ended = HowItEnded();
        Fail(QStringLiteral("%1 ended unexpectedly (%2).").arg(kWorker, ended));
    }
    asked_.push_back(run);
}

std::unique_ptr<outlook::Item> WorkerItems::Item(int32_t index)
{
    throw outlook::Error(QStringLiteral("The item %1 is read by runs only.").arg(index));
}

std::unique_ptr<outlook::Items::ReadRun> WorkerItems::ReadItems(std::vector<int32_t> indexes, Fetch what)
{
    if (indexes.empty())
        return std::make_unique<ReceivedRun>(std::vector<ItemSnapshot>(), 0);
    for (size_t i = 1; i < indexes.size(); ++i)
        if (indexes[i] != indexes[i - 1] + 1)
            throw outlook::Error(QStringLiteral("%1 reads runs of neighbouring items only.").arg(kWorker));
    return ReadRange(indexes.front(), indexes.back(), what);
}

// The run asked for, the next one expected asked for at once (as far from this one as this one
// is from the one before), and the items of a run asked for in vain passed over.
std::unique_ptr<outlook::Items::ReadRun> WorkerItems::ReadRange(int32_t first, int32_t last, Fetch what)
{
    if (!failure_.isEmpty())
        throw WorkerFailed(failure_);
    const Asked wanted{first, last, what};
    std::vector<ItemSnapshot> snapshots;
    qint64 received = 0;
    const auto receive = [&](const Asked& run, bool keep) {
        for (int32_t index = run.first; index <= run.last; ++index) {
            const QByteArray bytes = ReceiveFrame(silence_);
            if (keep)
                received += bytes.size();
            int32_t sent = 0;
            ItemSnapshot snapshot;
            try {
                snapshot = DecodeSnapshot(bytes, sent);
            } catch (const outlook::Error&) {
                sent = 0;
            }
            if (sent != index)
                Fail(QStringLiteral("%1 sent what is no item.").arg(kWorker));
            if (keep)
                snapshots.push_back(std::move(snapshot));
        }
    };
    while (!asked_.empty() && !(asked_.front() == wanted)) {
        receive(asked_.front(), false);
        asked_.pop_front();
    }
    if (asked_.empty())
        Ask(wanted);
    if (lastFirst_ > 0 && first > lastFirst_) {
        const int32_t step = first - lastFirst_;
        if (first + step <= count_)
            Ask({first + step, std::min(last + step, count_), what});
    }
    lastFirst_ = first;
    receive(wanted, true);
    asked_.pop_front();
    return std::make_unique<ReceivedRun>(std::move(snapshots), received);
}

}  // namespace tw
