// twbench-export [--out DIR] [--profile NAME] [--att KB] STORE_DIR...
// The program's main job on generated stores: link them, walk them into the folder tree, check
// every folder, count the totals and export with the real record writers into DIR (default: a
// temporary folder, removed afterwards) as NAME.twf (default Bench.twf), with mail attachments of
// up to KB kilobytes saved beside it when --att is given. Prints the walk's and the export's figures: items per
// second by wall clock and by CPU time, the file's size and the process's peak memory.

#include "common/Clock.h"
#include "common/ConsoleUi.h"
#include "export/ExportCommand.h"
#include "export/ExportFile.h"
#include "outlook/OpenStores.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"
#include "tree/FolderTree.h"
#include "tree/FolderWalk.h"
#include "tree/Totals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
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

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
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

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList dirs = app.arguments().mid(1);
    const auto takeOption = [&dirs](const char* name) {
        const int at = dirs.indexOf(QLatin1String(name));
        if (at < 0 || at + 1 >= dirs.size())
            return QString();
        const QString value = dirs.at(at + 1);
        dirs.removeAt(at + 1);
        dirs.removeAt(at);
        return value;
    };
    QString outDir = takeOption("--out");
    const QString profile = takeOption("--profile");
    const QString attSize = takeOption("--att");
    if (dirs.isEmpty()) {
        std::fprintf(stderr, "usage: twbench-export [--out DIR] [--profile NAME] [--att KB] STORE_DIR...\n");
        return 2;
    }
    QTemporaryDir temp;
    if (outDir.isEmpty())
        outDir = temp.path();

    SettingsStore settings(temp.filePath(QStringLiteral("settings.db")));
    ProgramState state;
    state.ProgramDir = outDir;
    state.CurrentProfile = profile.isEmpty() ? QStringLiteral("Bench") : profile;
    EventPassStatus status;
    ConsoleUi ui;
    FolderTree tree;
    TreeContext treeCtx{tree, state, status, ui};

    bool linked = false;
    const Times walk = Measure([&] {
        linked = BrowseOutlook(treeCtx, [&] { return outlook::OpenStores(dirs); });
        for (int i = 1; i <= tree.Count(); ++i)
            tree.SetChecked(tree.Node(i), true);
        NoTotalsView totals;
        RefreshTotals(treeCtx, totals);
    });
    if (!linked)
        return 1;
    std::printf("walk: %d folders, %d items checked, %.2f s wall, %.2f s cpu, peak memory %.1f MB\n",
                state.FoldersChecked, state.ItemsChecked, walk.wall, walk.cpu, PeakMegabytes());

    // The options of a new profile, without the period filter; the totals were counted above, as
    // "auto" does when the profile is selected.
    const SystemClock clock;
    ProfileOptions options;
    options.CheckDate = CheckState::Clear;
    options.Periods = QStringLiteral("2");
    options.PeriodType = QStringLiteral("months");
    options.Att = attSize.isEmpty() ? CheckState::Clear : CheckState::Checked;
    options.AttSize = attSize;
    options.AutoRefresh = CheckState::Checked;
    WindowlessExportHost host(options);
    ExportCommand command(treeCtx, settings, clock, MakeExportBin, host);
    bool done = false;
    const long long statusBefore = status.calls;
    const Times run = Measure([&] { done = command.DoExport(true) == ExportResult::Completed; });
    const QString path = ExportFile(state, settings, ui, clock).GetExportPath();
    std::printf("export: %s, %s\n", done ? "completed" : "failed", qPrintable(status.last));
    std::printf("export: %.2f s wall, %.2f s cpu, %.0f items/s (wall), %.0f items/s (cpu), %lld status calls\n",
                run.wall, run.cpu, state.ItemsChecked / run.wall, state.ItemsChecked / run.cpu,
                status.calls - statusBefore);
    std::printf("file: %.1f MB; messages: %d; peak memory %.1f MB\n",
                static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0), ui.Messages(), PeakMegabytes());
    return done ? 0 : 1;
}
