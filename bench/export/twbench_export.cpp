// twbench-export [options] STORE...
// The program's main job on generated stores (or .pst and .ost files): link them, walk them into the folder tree, check
// every folder, count the totals and export with the real record writers into DIR (default: a
// temporary folder, removed afterwards) as NAME.twf (default Bench.twf), with mail attachments of
// up to KB kilobytes saved beside it when --att is given, and only the items of the last N days,
// weeks, months or years when --period is given. Prints the walk's and the export's figures:
// items per second by wall clock and by CPU time, the file's size and the process's peak memory.
// --help lists the options.

#include "common/Clock.h"
#include "common/ConsoleUi.h"
#include "common/LocalZone.h"
#include "export/ExportCommand.h"
#include "export/ExportFile.h"
#include "export/ParseWorkers.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"
#include "sources/OpenStores.h"
#include "tree/FolderTree.h"
#include "tree/FolderWalk.h"
#include "tree/Totals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <sys/resource.h>

namespace {

using namespace tw;

// The status line as the window has it: the event pass runs at every call.
class EventPassStatus final : public StatusSink {
public:
    void ShowStatus(const QString& action, std::optional<double>) override
    {
        ++calls;
        if (!action.isEmpty())
            last = action;
        QCoreApplication::processEvents();
    }
    long long calls = 0;
    QString last;
};

class NoTotalsView final : public TotalsView {
public:
    void ShowCheckedTotals(const QString&, const QString&) override {}
    void SetBusyPointer(bool) override {}
};

struct Times {
    double wall = 0;
    double cpu = 0;
};

// Of this process and of the workers it has reaped.
double CpuSeconds()
{
    double seconds = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}

template <typename Step>
Times Measure(Step&& step)
{
    QElapsedTimer timer;
    timer.start();
    const double cpu = CpuSeconds();
    step();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, CpuSeconds() - cpu};
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The command line; exits with status 2 and a message for a value that makes no sense.
struct BenchArgs {
    QStringList stores;
    QString outDir;
    QString profile = QStringLiteral("Bench");
    QString attKb;    // empty: attachments not saved
    QString periods;  // empty: the period filter off
    QString unit = QStringLiteral("days");
    int workersFrom = 0;  // folders of this many items or more parsed partly in a worker process; 0: none
};

[[noreturn]] void Refuse(const QString& why)
{
    std::fprintf(stderr, "twbench-export: %s (--help lists the options)\n", qPrintable(why));
    std::exit(2);
}

BenchArgs ParseArgs(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Links the stores, walks them into the folder tree, checks every folder and "
        "exports them with the real record writers, printing the walk's and the export's figures."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("store"), QStringLiteral("A store: a directory (twgen writes them), or a .pst or .ost file."),
                                 QStringLiteral("STORE..."));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Write the export file into DIR (default: a temporary folder)."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("The profile's name, which names the file NAME.twf."),
                                     QStringLiteral("NAME"), QStringLiteral("Bench"));
    const QCommandLineOption att(QStringLiteral("att"), QStringLiteral("Save mail attachments of up to KB kilobytes beside the file."),
                                 QStringLiteral("KB"));
    const QCommandLineOption period(QStringLiteral("period"),
                                    QStringLiteral("Only export items from the last N units (the period filter)."), QStringLiteral("N"));
    const QCommandLineOption unit(QStringLiteral("unit"), QStringLiteral("The period's unit: days, weeks, months or years (default days)."),
                                  QStringLiteral("UNIT"), QStringLiteral("days"));
    const QCommandLineOption workers(QStringLiteral("workers"),
                                     QStringLiteral("Parse folders of N items or more partly in a worker process (this program, started again)."),
                                     QStringLiteral("N"));
    parser.addOptions({out, profile, att, period, unit, workers});
    parser.process(app);

    BenchArgs args;
    args.stores = parser.positionalArguments();
    if (args.stores.isEmpty())
        Refuse(QStringLiteral("no store directory given"));
    args.outDir = parser.value(out);
    args.profile = parser.value(profile);
    if (args.profile.isEmpty())
        Refuse(QStringLiteral("the profile needs a name"));
    bool number = false;
    if (parser.isSet(att)) {
        args.attKb = parser.value(att);
        if (args.attKb.toInt(&number) < 0 || !number)
            Refuse(QStringLiteral("--att takes a number of kilobytes, not \"%1\"").arg(args.attKb));
    }
    if (parser.isSet(period)) {
        args.periods = parser.value(period);
        if (args.periods.toInt(&number) < 1 || !number)
            Refuse(QStringLiteral("--period takes a number of at least 1, not \"%1\"").arg(args.periods));
    }
    if (parser.isSet(workers)) {
        args.workersFrom = parser.value(workers).toInt(&number);
        if (args.workersFrom < 1 || !number)
            Refuse(QStringLiteral("--workers takes a number of items of at least 1, not \"%1\"").arg(parser.value(workers)));
    }
    args.unit = parser.value(unit).toLower();
    static const QStringList units = {QStringLiteral("days"), QStringLiteral("weeks"), QStringLiteral("months"), QStringLiteral("years")};
    if (!units.contains(args.unit))
        Refuse(QStringLiteral("--unit takes days, weeks, months or years, not \"%1\"").arg(parser.value(unit)));
    if (parser.isSet(unit) && args.periods.isEmpty())
        Refuse(QStringLiteral("--unit goes with --period"));
    return args;
}

}  // namespace

int main(int argc, char** argv)
{
    tw::ReadLocalZoneOnce();
    // Started by its own export run as the parse worker.
    if (argc == 2 && std::strcmp(argv[1], "--parse-worker") == 0) {
        QCoreApplication worker(argc, argv);
        return ServeParseWorker(STDIN_FILENO, outlook::OpenStores, MakeExportBin);
    }
    QCoreApplication app(argc, argv);
    const BenchArgs args = ParseArgs(app);
    QTemporaryDir temp;
    const QString outDir = args.outDir.isEmpty() ? temp.path() : args.outDir;

    SettingsStore settings(temp.filePath(QStringLiteral("settings.db")));
    ProgramState state;
    state.ProgramDir = outDir;
    state.CurrentProfile = args.profile;
    EventPassStatus status;
    ConsoleUi ui;
    FolderTree tree;
    TreeContext treeCtx{tree, state, status, ui};

    bool linked = false;
    const Times walk = Measure([&] {
        linked = BrowseOutlook(treeCtx, [&] { return outlook::OpenStores(args.stores); });
        for (int i = 1; i <= tree.Count(); ++i)
            tree.SetChecked(tree.Node(i), true);
        NoTotalsView totals;
        RefreshTotals(treeCtx, totals);
    });
    if (!linked)
        return 1;
    std::printf("walk: %d folders, %d items checked, %.2f s wall, %.2f s cpu, peak memory %.1f MB\n",
                state.FoldersChecked, state.ItemsChecked, walk.wall, walk.cpu, PeakMegabytes());

    // The options of a new profile, the period filter as asked; the totals were counted above, as
    // "auto" does when the profile is selected.
    const SystemClock clock;
    ProfileOptions options;
    options.CheckDate = args.periods.isEmpty() ? CheckState::Clear : CheckState::Checked;
    options.Periods = args.periods.isEmpty() ? QStringLiteral("2") : args.periods;
    options.PeriodType = args.periods.isEmpty() ? QStringLiteral("months") : args.unit;
    options.Att = args.attKb.isEmpty() ? CheckState::Clear : CheckState::Checked;
    options.AttSize = args.attKb;
    options.AutoRefresh = CheckState::Checked;
    WindowlessExportHost host(options);
    ExportCommand command(treeCtx, settings, clock, MakeExportBin, host);
    if (args.workersFrom > 0) {
        ParseWorkerSetup workers{QCoreApplication::applicationFilePath()};
        workers.fromItems = args.workersFrom;
        command.UseParseWorkers(workers);
    }
    bool done = false;
    const long long statusBefore = status.calls;
    const Times run = Measure([&] { done = command.DoExport(true) == ExportResult::Completed; });
    const QString path = ExportFile(state, settings, ui, clock).GetExportPath();
    std::printf("export: %s, %s; period filter %s\n", done ? "completed" : "failed", qPrintable(status.last),
                args.periods.isEmpty() ? "off" : qPrintable(QStringLiteral("on, the last %1 %2").arg(args.periods, args.unit)));
    std::printf("export: %.2f s wall, %.2f s cpu, %.0f items/s (wall), %.0f items/s (cpu), %lld status calls\n",
                run.wall, run.cpu, state.ItemsChecked / run.wall, state.ItemsChecked / run.cpu,
                status.calls - statusBefore);
    std::printf("file: %.1f MB; messages: %d; peak memory %.1f MB\n",
                static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0), ui.Messages(), PeakMegabytes());
    return done ? 0 : 1;
}
