#include "sources/formats/Winmail.h"

#include <QFileInfo>
#include <QLibrary>

namespace tw::pimdir {

namespace {

// The module's place: its folder relative to the folder of the running program, as installed
// and as built.
QString WinmailModulePath()
{
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return programFolder + QStringLiteral("/" WINMAIL_MODULE_FROM_BIN "/") + QLatin1String(kWinmailModuleName);
}

struct LoadedModule {
    WinmailFilesFunction files = nullptr;
    QString failure;
};

// Loaded once, by the first thread that needs it, and kept for the rest of the run.
const LoadedModule& WinmailModule()
{
    static const LoadedModule loaded = [] {
        LoadedModule module;
        QLibrary library(WinmailModulePath());
        if (!library.load()) {
            module.failure = library.errorString();
            return module;
        }
        module.files = reinterpret_cast<WinmailFilesFunction>(library.resolve(kWinmailFilesSymbol));
        if (module.files == nullptr)
            module.failure = library.errorString();
        return module;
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
