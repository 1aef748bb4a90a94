#pragma once

#include "common/ProgramState.h"
#include "common/Status.h"
#include "common/Ui.h"

namespace tw {

class FolderTree;

// What the tree's procedures work on. The main window builds one over its own objects and keeps
// it; a test builds one over a fresh ProgramState, a RecordingStatus and a ScriptedUi.
struct TreeContext {
    FolderTree& tree;
    ProgramState& state;
    StatusSink& status;
    Ui& ui;
};

}  // namespace tw
