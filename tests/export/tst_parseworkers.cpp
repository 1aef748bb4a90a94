// Items parsed in a worker process: an item taken whole and given back answers as the item did,
// for every kind of the sample store; a run with the built program as its worker writes the
// same file as one without; a worker killed or stopped in the middle fails the run with the old
// file kept whole and no worker left; Cancel ends the worker with the run.

#include "common/ConsoleUi.h"
#include "export/ExportCommand.h"
#include "export/ItemSnapshot.h"
#include "export/ParseWorkers.h"
#include "records/modExportBin.h"
#include "sources/OpenStores.h"
#include "support/ItemAnswers.h"
#include "support/Watchdog.h"
#include "tests/e2e/WindowlessRun.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <functional>
#include <numeric>
#include <optional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tw;
using outlook::Prop;
using outlook::PropType;
using outlook::TypeOf;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0));

// The processes this test has started that still exist, reaped or not.
QList<pid_t> Children()
{
    QList<pid_t> children;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self.toLatin1())
            children << entry.toInt();
    }
    return children;
}

// A maildir of `count` mails, every fifth with an attachment, every third of 1 March (the others
// of 2 February).
void WriteMails(const QString& root, int count)
{
    for (const char* sub : {"cur", "new", "tmp"})
        QDir().mkpath(root + QStringLiteral("/Inbox/") + QLatin1String(sub));
    for (int n = 1; n <= count; ++n) {
        QByteArray mail = "From: Anna <anna@example.com>\nTo: Bob <bob@example.com>\nSubject: Mail "
                          + QByteArray::number(n) + "\nDate: " + (n % 3 == 0 ? "Sun, 1 Mar" : "Mon, 2 Feb")
                          + " 2026 10:00:00 +0100\nMessage-ID: <m"
                          + QByteArray::number(n) + "@example.com>\nMIME-Version: 1.0\n";
        if (n % 5 == 0) {
            mail += "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nText "
                    + QByteArray::number(n) + ".\n--b\nContent-Type: application/octet-stream\n"
                    "Content-Disposition: attachment; filename=\"file" + QByteArray::number(n)
                    + ".bin\"\nContent-Transfer-Encoding: base64\n\n" + QByteArray(300 + n, char('a' + n % 26)).toBase64()
                    + "\n--b--\n";
        } else {
            mail += "Content-Type: text/plain; charset=utf-8\n\nText of mail " + QByteArray::number(n) + ", caf\xc3\xa9.\n";
        }
        QFile file(root + QStringLiteral("/Inbox/cur/%1.mail:2,S").arg(n, 4, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(mail);
    }
}

// One export run over a store, with the built program as its worker or without one.
struct WorkerRun {
    explicit WorkerRun(const QString& store) : run(QStringLiteral("Work"), kNow)
    {
        QVERIFY(BrowseOutlook(run.treeCtx, [store] { return outlook::OpenStores({store}); }));
        run.CheckAll();
        options.Att = CheckState::Checked;
        options.AttSize = QStringLiteral("1000");
    }

    ExportResult Export(bool workers)
    {
        WindowlessExportHost host(options);
        ExportCommand command(run.treeCtx, run.settings, run.clock, MakeExportBin, host);
        if (workers)
            command.UseParseWorkers(setup);
        const ExportResult result = command.DoExport(true);
        ending = command.Summary().ending;
        return result;
    }

    QString ExportPath() const { return run.dir.filePath(QStringLiteral("Work.twf")); }

    // Runs once, at the status call of the first percentage from 20 on.
    void AtOneFifth(std::function<void()> step)
    {
        run.status.onStatus = [this, step] {
            if (!done && !run.status.calls.empty() && run.status.calls.back().percent.value_or(0) >= 20) {
                done = true;
                step();
            }
        };
    }

    test::WindowlessRun run;
    ProfileOptions options;
    ParseWorkerSetup setup = [] {
        ParseWorkerSetup setup{QStringLiteral(TW_TIDEWELL_BIN)};
        setup.fromItems = 1;  // the test's folders are small
        return setup;
    }();
    QString ending;
    bool done = false;
};

// --- hostile frames ---

QByteArray Framed(const QByteArray& bytes)
{
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(bytes.size()), frame.data());
    return frame + bytes;
}

// A frame header that announces `length` bytes, followed by a few of them.
QByteArray Announcing(quint32 length)
{
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(length, frame.data());
    return frame + QByteArray(4096, 'x');
}

template <typename... Values>
QByteArray Streamed(const Values&... values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out.setByteOrder(QDataStream::LittleEndian);
    (out << ... << values);
    return bytes;
}

// A request for the sample store's Inbox as the run sends it, with the scope given.
QByteArray RequestFor(const SnapshotScope& scope)
{
    const auto app = outlook::OpenStores({QStringLiteral(TW_SAMPLE_STORE)});
    const auto inbox = app->SessionFolders()->Item(1)->GetFolders()->Item(QStringLiteral("Inbox"));
    const qint32 count = inbox->GetItems()->Count();
    const QString store = QStringLiteral(TW_SAMPLE_STORE);
    return Framed(Streamed(static_cast<qint64>(::getpid()), QStringList{store},
                           QStringLiteral("\\") + app->SessionFolders()->Item(1)->Name() + QStringLiteral("\\Inbox"),
                           count, scope, false, qint32(0), false));
}

struct WorkerEnd {
    bool ended = false;  // within the wait
    int exitCode = -1;  // -1: killed by a signal
    QByteArray answered;  // what it sent back
};

// The built program as a parse worker on a socket, given the bytes and then nothing more: the
// socket stays open, so a worker that waits for the rest of a frame does not end.
WorkerEnd ServeBytes(const QByteArray& bytes)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return {};
    const QByteArray program = QByteArrayLiteral(TW_TIDEWELL_BIN);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--parse-worker"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    WorkerEnd end;
    if (failed != 0) {
        ::close(sockets[0]);
        return end;
    }
    ::send(sockets[0], bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        char buffer[4096];
        const ssize_t n = ::recv(sockets[0], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            end.answered.append(buffer, static_cast<int>(n));
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            end.ended = true;
            break;
        }
        QThread::msleep(20);
    }
    if (!end.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(sockets[0]);
    return end;
}

// A worker that sends the bytes of `file` whatever it is asked, then stays silent.
ParseWorkerSetup SendingFile(const QString& file)
{
    ParseWorkerSetup setup{QStringLiteral("/bin/sh")};
    setup.arguments =
        QStringList{QStringLiteral("-c"), QStringLiteral("cat \"$1\" >&0; exec sleep 30"), QStringLiteral("sh"), file};
    setup.silence = std::chrono::milliseconds(3000);
    setup.opening = std::chrono::milliseconds(3000);
    return setup;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestParseWorkers : public QObject {
    Q_OBJECT

private slots:
    // A fault here shows as a deadlock: each case has its time, and names itself when over it.
    void init() { watchdog_.emplace(); }
    void cleanup() { watchdog_.reset(); }

    void snapshotAnswersAsTheItem_data()
    {
        QTest::addColumn<QString>("folder");
        for (const char* folder : {"Inbox", "Sent Items", "Deleted Items", "Harbour List", "Calendar", "Contacts",
                                   "Tasks", "Journal", "Notes"})
            QTest::newRow(folder) << QString::fromLatin1(folder);
    }

    void snapshotAnswersAsTheItem()
    {
        QFETCH(QString, folder);
        const auto app = outlook::OpenStores({QStringLiteral(TW_SAMPLE_STORE)});
        const auto store = app->SessionFolders()->Item(1);
        const auto found = store->GetFolders()->Item(folder);
        QVERIFY(found);
        const auto items = found->GetItems();
        QVERIFY(items->Count() > 0);
        for (int32_t i = 1; i <= items->Count(); ++i) {
            const auto item = items->Item(i);
            QVERIFY(item);
            int32_t index = 0;
            const ItemSnapshot taken = TakeSnapshot(item.get(), nullptr, SnapshotScope::Everything());
            const auto copy = SnapshotItem(DecodeSnapshot(EncodeSnapshot(i, taken), index));
            QCOMPARE(index, i);
            QVERIFY(copy);
            QCOMPARE(test::Answers(*copy), test::Answers(*item));
        }
    }

    // The worker writes the records itself: each item comes back as the record the run's writers
    // write from it, with what the selection reads and no more.
    void workerHandsBackRecords_data()
    {
        QTest::addColumn<QString>("folder");
        for (const char* folder : {"Inbox", "Calendar", "Contacts", "Tasks", "Journal", "Notes"})
            QTest::newRow(folder) << QString::fromLatin1(folder);
    }

    void workerHandsBackRecords()
    {
        QFETCH(QString, folder);
        const auto app = outlook::OpenStores({QStringLiteral(TW_SAMPLE_STORE)});
        const auto store = app->SessionFolders()->Item(1);
        const auto found = store->GetFolders()->Item(folder);
        QVERIFY(found);
        const auto items = found->GetItems();
        const int32_t count = items->Count();
        QVERIFY(count > 0);
        ParseWorkerRequest request{{QStringLiteral(TW_SAMPLE_STORE)},
                                   QStringLiteral("\\") + store->Name() + QStringLiteral("\\") + folder, count,
                                   SnapshotScope::Everything()};
        request.records = true;
        request.kind = found->DefaultItemType();
        ParseWorkerSetup setup{QStringLiteral(TW_TIDEWELL_BIN)};
        setup.silence = std::chrono::seconds(10);
        const auto worker = WorkerItems::Start(setup, request);
        std::vector<int32_t> all(static_cast<size_t>(count));
        std::iota(all.begin(), all.end(), 1);
        int32_t index = 0;
        worker->ReadItems(all, outlook::Items::Fetch::Whole)->Parse([&](std::unique_ptr<outlook::Item> item, std::exception_ptr error) {
            ++index;
            QVERIFY(!error && item);
            const HandedRecord* handed = HandedRecordOf(*item);
            QVERIFY2(handed, qPrintable(QStringLiteral("item %1 came whole").arg(index)));
            QByteArray bytes;
            twf::FileWriter file([&bytes](const QString&) {
                auto buffer = std::make_unique<QBuffer>();
                buffer->setBuffer(&bytes);
                return buffer;
            });
            file.Open(QStringLiteral("/nonexistent/Work.twf"));
            ConsoleUi ui;
            const auto original = items->Item(index);
            QVERIFY(MakeExportBin(file, ui, ExportOptions{})->WriteItem(request.kind, original.get()));
            QCOMPARE(handed->bytes, bytes);
            QCOMPARE(item->ClassName(), original->ClassName());
            QCOMPARE(item->ReadNotes(), original->ReadNotes());
            QVERIFY_EXCEPTION_THROWN(item->Text(Prop::Body), outlook::Error);
        });
        QCOMPARE(index, count);
    }

    // An item that could not be fetched, and none at all, come back as such.
    void snapshotOfNoItem()
    {
        int32_t index = 0;
        const auto failed = std::make_exception_ptr(outlook::Error(QStringLiteral("The file is damaged.")));
        const ItemSnapshot damaged = DecodeSnapshot(EncodeSnapshot(3, TakeSnapshot(nullptr, failed, {})), index);
        try {
            SnapshotItem(damaged);
            QFAIL("no error");
        } catch (const outlook::Error& error) {
            QCOMPARE(error.Description(), QStringLiteral("The file is damaged."));
        }
        QVERIFY(!SnapshotItem(DecodeSnapshot(EncodeSnapshot(4, TakeSnapshot(nullptr, nullptr, {})), index)));
        QVERIFY_EXCEPTION_THROWN(DecodeSnapshot(QByteArray("\x01\x02"), index), outlook::Error);
    }

    void sameFileWithWorker()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("store"));
        WriteMails(store, 120);
        WorkerRun run(store);
        QCOMPARE(run.Export(false), ExportResult::Completed);
        const QByteArray alone = ReadAll(run.ExportPath());
        QList<pid_t> during;
        run.AtOneFifth([&] { during = Children(); });
        QCOMPARE(run.Export(true), ExportResult::Completed);
        QCOMPARE(during.size(), 1);  // the worker was there
        QVERIFY(ReadAll(run.ExportPath()) == alone);
        QVERIFY(Children().isEmpty());
    }

    // A worker is started for a folder read whole; with the filter cutting through the folder
    // the run reads only what it chose, which a worker does not take runs of, and counts on its
    // own, where a worker measured slower. The file is the same either way.
    void sameFileWithWorkerFiltered_data()
    {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<int>("starts");  // of a worker
        QTest::newRow("filter off") << false << 1;
        QTest::newRow("filter cutting through") << true << 0;
    }

    void sameFileWithWorkerFiltered()
    {
        QFETCH(bool, filter);
        QFETCH(int, starts);
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("store"));
        WriteMails(store, 150);
        WorkerRun run(store);
        if (filter) {
            run.options.CheckDate = CheckState::Checked;
            run.options.Periods = QStringLiteral("10");
            run.options.PeriodType = QStringLiteral("days");
        }
        QCOMPARE(run.Export(false), ExportResult::Completed);
        const QByteArray alone = ReadAll(run.ExportPath());
        // The worker started through a shell that notes each start.
        const QString log = dir.filePath(QStringLiteral("starts"));
        run.setup.program = QStringLiteral("/bin/sh");
        run.setup.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("echo start >>\"$1\"; exec \"$2\" --parse-worker"),
                               QStringLiteral("sh"), log, QStringLiteral(TW_TIDEWELL_BIN)};
        QCOMPARE(run.Export(true), ExportResult::Completed);
        QVERIFY(ReadAll(run.ExportPath()) == alone);
        QCOMPARE(int(ReadAll(log).count("start")), starts);
        QVERIFY(Children().isEmpty());
    }

    void workerThatFailsEndsTheRun_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("ending");
        QTest::newRow("killed") << int(SIGKILL)
                                << QStringLiteral("Export failed: The process parsing the folder's items ended unexpectedly (killed by signal 9).");
        QTest::newRow("hung") << int(SIGSTOP)
                              << QStringLiteral("Export failed: The process parsing the folder's items sent nothing for 1000 ms.");
    }

    void workerThatFailsEndsTheRun()
    {
        QFETCH(int, signal);
        QFETCH(QString, ending);
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("store"));
        // Enough that the worker still has runs to send at a fifth: it is asked for one ahead.
        WriteMails(store, 1000);
        WorkerRun run(store);
        run.setup.silence = std::chrono::milliseconds(1000);
        {
            QFile old(run.ExportPath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the old file");
        }
        run.AtOneFifth([&] {
            for (pid_t child : Children())
                ::kill(child, signal);
        });
        QCOMPARE(run.Export(true), ExportResult::Failed);
        QVERIFY(run.done);
        QCOMPARE(run.ending, ending);
        QCOMPARE(run.run.status.LastAction(), ending);
        QCOMPARE(ReadAll(run.ExportPath()), QByteArray("the old file"));
        QVERIFY(Children().isEmpty());
    }

    void cancelEndsTheWorker()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("store"));
        WriteMails(store, 200);
        WorkerRun run(store);
        QList<pid_t> during;
        run.AtOneFifth([&] {
            during = Children();
            run.run.state.ExportActive = false;  // Cancel
        });
        QCOMPARE(run.Export(true), ExportResult::Failed);
        QCOMPARE(run.ending, QStringLiteral("Export interrupted by user."));
        QCOMPARE(during.size(), 1);
        QVERIFY(Children().isEmpty());
    }

    // A request the worker cannot take ends it at once with status 2 and no answer: a length
    // that would not fit the buffer is not waited for, a property id outside the table is not
    // looked up in it, and a run asked for with an unknown kind of fetch is not read.
    void workerRefusesWhatItCannotTake_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opens");  // whether the request itself is sound
        QTest::newRow("frame of 2 GiB") << Announcing(0x80000000u) << false;
        QTest::newRow("frame of 4 GiB") << Announcing(0xffffffffu) << false;
        QTest::newRow("frame just over the bound") << Announcing(kMaxFrameBytes + 1) << false;
        SnapshotScope outside;
        outside.props = {Prop::Subject, static_cast<Prop>(100000)};
        QTest::newRow("property id outside the table") << RequestFor(outside) << false;
        outside.props = {static_cast<Prop>(-1)};
        QTest::newRow("negative property id") << RequestFor(outside) << false;
        SnapshotScope subject;
        subject.props = {Prop::Subject};
        QTest::newRow("unknown fetch") << RequestFor(subject) + Framed(Streamed(qint32(1), qint32(1), qint32(7)))
                                       << true;
    }

    void workerRefusesWhatItCannotTake()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        const WorkerEnd end = ServeBytes(bytes);
        QVERIFY2(end.ended, "the worker waits for ever");
        QCOMPARE(end.exitCode, 2);
        bool opened = false;
        QString error;
        if (opens) {
            QVERIFY(end.answered.size() > 4);
            QVERIFY(DecodeOpened(end.answered.mid(4), opened, error));
            QVERIFY2(opened, qPrintable(error));
        } else {
            QVERIFY(end.answered.isEmpty());
        }
    }

    // An answer the run cannot take fails the worker with WorkerFailed, at once: no buffer is
    // made for a length past the bound, and an item naming a property outside the table is no
    // item.
    void runRefusesWhatItCannotTake_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("failure");
        const QByteArray opened = Framed(Streamed(true, QString()));
        QTest::newRow("answer of 2 GiB") << Announcing(0x80000000u) << false
                                         << QStringLiteral("sent a frame of 2147483648 bytes");
        QTest::newRow("item of 4 GiB") << opened + Announcing(0xffffffffu) << true
                                       << QStringLiteral("sent a frame of 4294967295 bytes");
        ItemSnapshot outside = TakeSnapshot(nullptr, nullptr, {});
        outside.fetched.value = true;
        outside.className.value = QStringLiteral("MailItem");
        outside.props[static_cast<Prop>(100000)] = SnapshotAnswer{QStringLiteral("x"), false, QString()};
        QTest::newRow("property id outside the table")
            << opened + Framed(EncodeSnapshot(1, outside)) << true << QStringLiteral("sent what is no item");
    }

    void runRefusesWhatItCannotTake()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, opens);
        QFETCH(QString, failure);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("answers"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        const ParseWorkerRequest request{{QStringLiteral(TW_SAMPLE_STORE)}, QStringLiteral("\\S\\Inbox"), 1, {}};
        QElapsedTimer waited;
        waited.start();
        try {
            const auto worker = WorkerItems::Start(SendingFile(file), request);
            QVERIFY(opens);
            worker->ReadItems({1}, outlook::Items::Fetch::Whole)->Parse([](auto, auto) {});
            QFAIL("the answer was taken");
        } catch (const WorkerFailed& error) {
            QVERIFY2(error.Description().contains(failure), qPrintable(error.Description()));
        }
        QVERIFY2(waited.elapsed() < 2500, "the run waited for the rest of the frame");
        QVERIFY(Children().isEmpty());
    }

    // The read-ahead holds runs from a worker only as far as their bytes allow: they tell the
    // bytes of the whole items they carry, not of their headers.
    void workerRunsTellTheBytesTheyCarry()
    {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("store"));
        qint64 bodies = 0;
        for (const char* sub : {"cur", "new", "tmp"})
            QDir().mkpath(store + QStringLiteral("/Inbox/") + QLatin1String(sub));
        for (int n = 1; n <= 3; ++n) {
            const QByteArray body(n * 200 * 1024, char('a' + n));
            bodies += body.size();
            QFile file(store + QStringLiteral("/Inbox/cur/%1.mail:2,S").arg(n));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("From: anna@example.com\nSubject: large " + QByteArray::number(n) + "\n\n" + body);
        }
        ParseWorkerSetup setup{QStringLiteral(TW_TIDEWELL_BIN)};
        setup.silence = std::chrono::seconds(10);
        const auto worker = WorkerItems::Start(
            setup, ParseWorkerRequest{{store}, QStringLiteral("\\store\\Inbox"), 3, SnapshotScope::Everything()});
        const auto run = worker->ReadItems({1, 2, 3}, outlook::Items::Fetch::Whole);
        QVERIFY2(run->Bytes() >= bodies, qPrintable(QStringLiteral("%1 < %2").arg(run->Bytes()).arg(bodies)));
        int taken = 0;
        run->Parse([&](std::unique_ptr<outlook::Item> item, std::exception_ptr) { taken += item ? 1 : 0; });
        QCOMPARE(taken, 3);
    }

    // A worker only where it pays: on a machine of many cores, unless the setting says.
    void workersWhereTheCoresAre_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("asked");  // -1: not given
        QTest::addColumn<bool>("enabled");
        QTest::newRow("two cores") << 2 << -1 << false;
        QTest::newRow("one short of enough") << kWorkerCores - 1 << -1 << false;
        QTest::newRow("enough cores") << kWorkerCores << -1 << true;
        QTest::newRow("many cores, turned off") << 64 << 0 << false;
        QTest::newRow("two cores, asked for") << 2 << 1 << true;
    }

    void workersWhereTheCoresAre()
    {
        QFETCH(int, cores);
        QFETCH(int, asked);
        QFETCH(bool, enabled);
        const ParseWorkerSetup setup = DefaultParseWorkers(QStringLiteral("/usr/bin/tidewell"), cores,
                                                           asked < 0 ? std::nullopt : std::optional<int>(asked));
        QCOMPARE(setup.Enabled(), enabled);
        if (enabled)
            QCOMPARE(setup.program, QStringLiteral("/usr/bin/tidewell"));
    }

    // The worker's option is the program's own: no user is told of it, nor can give it with others.
    void workerOptionIsNotOffered()
    {
        QProcess help;
        help.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished());
        QVERIFY(!help.readAllStandardOutput().contains("parse-worker"));
        QProcess given;
        given.start(QStringLiteral(TW_TIDEWELL_BIN), {QStringLiteral("--export"), QStringLiteral("--parse-worker")});
        QVERIFY(given.waitForFinished());
        QCOMPARE(given.exitCode(), 2);
    }

private:
    std::optional<test::Watchdog> watchdog_;
};

QTEST_GUILESS_MAIN(TestParseWorkers)
#include "tst_parseworkers.moc"
