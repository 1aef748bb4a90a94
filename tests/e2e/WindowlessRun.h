#pragma once

// What an end-to-end export needs around it, as the program sets it up without a window: a
// folder of its own for the settings file and the export, the profile's name, a fixed clock, no
// message expected, and the folder tree the stores are linked into.

#include "common/Clock.h"
#include "common/ProgramState.h"
#include "settings/SettingsStore.h"
#include "support/NoTotalsView.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"
#include "tree/FolderTree.h"
#include "tree/FolderWalk.h"
#include "tree/Totals.h"

#include <QTemporaryDir>

namespace tw::test {

struct WindowlessRun {
    WindowlessRun(const QString& profile, const QDateTime& now)
        : settings(dir.filePath(QStringLiteral("settings.db"))), clock(now)
    {
        state.ProgramDir = dir.path();
        state.CurrentProfile = profile;
        ui.ExpectNoMessages();
    }

    // Every folder of the linked stores checked, and the totals counted.
    void CheckAll()
    {
        for (int i = 1; i <= tree.Count(); ++i)
            tree.SetChecked(tree.Node(i), true);
        NoTotalsView totals;
        RefreshTotals(treeCtx, totals);
    }

    QTemporaryDir dir;
    SettingsStore settings;
    ProgramState state;
    ScriptedUi ui;
    RecordingStatus status;
    FolderTree tree;
    FixedClock clock;
    TreeContext treeCtx{tree, state, status, ui};
};

}  // namespace tw::test
