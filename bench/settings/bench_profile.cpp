// bench_profile [FOLDERS]: saves and reads back the checked folders of a profile with FOLDERS
// folders (default 5,000), all checked, in a settings file of its own; prints the time of each
// step in milliseconds (median of five runs).

#include "settings/ProfileRecords.h"
#include "settings/SettingsStore.h"
#include "tree/FolderTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace tw;

class NoStatus final : public StatusSink {
public:
    // Runs pending events on each status report, so their cost counts in the measured times.
    void ShowStatus(const QString&, std::optional<double>) override { QCoreApplication::processEvents(); }
};

class NoPointer final : public BusyPointer {
public:
    void SetBusyPointer(bool) override {}
};

// Calls before, untimed, ahead of each of the five runs, then times step alone. After sorting,
// index 5 / 2 = 2 is the median, so a single slow run does not set the result.
double MedianMs(const std::function<void()>& step, const std::function<void()>& before = {})
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        if (before)
            before();
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text without a number; max raises that and negative counts to 1.
    const int folders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
    NoStatus status;
    NoPointer pointer;
    const QString profile = QStringLiteral("Bench");

    // Stores of 50 folders each, every folder with a subfolder: two levels below the store.
    FolderTree tree;
    // The tree's own count ends the loop, not the number of paths. Integer division starts a new
    // store every 50 paths: i = 49 goes to Store 0, i = 50 to Store 1.
    for (int i = 0; tree.Count() < folders; ++i) {
        const QString path = QStringLiteral("\\Store %1\\Folder %2\\Sub").arg(i / 50).arg(i);
        tree.AddFolder(path, QStringLiteral("MAIL"), true);
    }
    std::printf("%d folders, all checked\n", tree.Count());

    // The section is removed before each run; otherwise only the first of the five would save a
    // new profile.
    const double firstSave = MedianMs([&] { SaveProfileFolders(store, profile, tree, status, pointer); },
                                      [&] { store.RemoveSection(QStringLiteral("Profile_Bench")); });
    // Needs the profile left by the last run above, so nothing is removed here.
    const double resave = MedianMs([&] { SaveProfileFolders(store, profile, tree, status, pointer); });
    const double read = MedianMs([&] { ReadProfileFolders(store, profile, tree, status, pointer); });
    for (int i = 1; i <= tree.Count(); ++i)
        tree.SetChecked(tree.Node(i), false);
    // Before each run the even nodes are checked and saved, then cleared in the tree only, so the
    // timed save meets stored folders that are no longer checked: of nodes 1 to 4, those are 2 and
    // 4. Without this, runs after the first would have nothing left to clear.
    const double clear = MedianMs([&] { SaveProfileFolders(store, profile, tree, status, pointer); },
                                  [&] {
                                      for (int i = 1; i <= tree.Count(); ++i)
                                          tree.SetChecked(tree.Node(i), i % 2 == 0);
                                      SaveProfileFolders(store, profile, tree, status, pointer);
                                      for (int i = 1; i <= tree.Count(); ++i)
                                          tree.SetChecked(tree.Node(i), false);
                                  });
    std::printf("SaveProfileFolders, new profile:     %8.1f ms\n", firstSave);
    std::printf("SaveProfileFolders, saved again:     %8.1f ms\n", resave);
    std::printf("SaveProfileFolders, half cleared:    %8.1f ms\n", clear);
    std::printf("ReadProfileFolders:                  %8.1f ms\n", read);
    return 0;
}
