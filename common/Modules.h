#pragma once

// The program's own modules (winmail.so, accounts.so, the readers' modules): libraries that pull
// in many others, loaded on their first use so that a run that needs none of them loads none.
// They sit in a folder of the library folder, found from the running program's folder by the
// same relative path as installed and as built.

#include <QLibrary>
#include <QString>

namespace tw {

struct ModuleEntry {
    QFunctionPointer entry = nullptr;
    bool loaded = false;  // the file was loaded; entry is nullptr where it lacks the symbol
    QString error;        // the loader's own words, with the file's path, where either failed
};

// The module file `name`'s entry `symbol`. The module stays loaded for the rest of the run.
ModuleEntry LoadModuleEntry(const char* name, const char* symbol);

}  // namespace tw
