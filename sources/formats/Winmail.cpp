#include "sources/formats/Winmail.h"

#include "common/Modules.h"

namespace tw::pimdir {

namespace {

struct LoadedModule {
    WinmailFilesFunction files = nullptr;
    QString failure;
};

// Loaded once, by the first thread that needs it, and kept for the rest of the run.
const LoadedModule& WinmailModule()
{
    static const LoadedModule loaded = [] {
        const ModuleEntry module = LoadModuleEntry(kWinmailModuleName, kWinmailFilesSymbol);
        return LoadedModule{reinterpret_cast<WinmailFilesFunction>(module.entry), module.error};
    }();
    return loaded;
}

}  // namespace

std::optional<std::vector<PackedFile>> FilesInWinmail(const QByteArray& data, QString* why)
{
    const LoadedModule& module = WinmailModule();
    if (module.files == nullptr) {
        *why = module.failure;
        return std::nullopt;
    }
    std::vector<PackedFile> files;
    if (!module.files(&data, &files))
        files.clear();
    return files;
}

}  // namespace tw::pimdir
