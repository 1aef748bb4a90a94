#include "common/Modules.h"

#include <QFileInfo>

namespace tw {

ModuleEntry LoadModuleEntry(const char* name, const char* symbol)
{
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QLibrary library(folder + QStringLiteral("/" TIDEWELL_MODULE_FROM_BIN "/") + QLatin1String(name));
    ModuleEntry module;
    module.loaded = library.load();
    if (module.loaded)
        module.entry = library.resolve(symbol);
    if (module.entry == nullptr)
        module.error = library.errorString();
    return module;
}

}  // namespace tw
