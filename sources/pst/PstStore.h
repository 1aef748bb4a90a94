#pragma once

// The data source over Outlook's own data files: a .pst (an Outlook export or archive) or an
// .ost (Outlook's offline cache), read through libpff. Each file is one store; its folders are
// those below the IPM subtree, as Outlook shows them; items are read one at a time.

#include "outlook/Outlook.h"

#include <QStringList>
#include <memory>

namespace tw::pst {

// One store per file, in the order given. Throws outlook::Error naming the file when one
// cannot be opened or is no Outlook data file.
std::shared_ptr<outlook::Application> OpenPstStores(const QStringList& paths);

}  // namespace tw::pst
