#include "modOutlook.h"

namespace tw {

// Placeholder until the link lands: linking always fails quietly.
bool LinkOutlook(ProgramState& state, StatusSink&, Ui&, const ApplicationFactory&)
{
    state.TotalFolders = 0;
    state.TotalItems = 0;
    state.OutlookApp.reset();
    return false;
}

bool UnlinkOutlook(ProgramState& state, Ui&)
{
    state.OutlookApp.reset();
    return true;
}

QString ItemTypeName(int32_t)
{
    return {};
}

std::unique_ptr<outlook::Folder> GetFolderByPath(const ProgramState&, Ui&, QString)
{
    return nullptr;
}

}  // namespace tw
