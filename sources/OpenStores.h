#pragma once

#include "outlook/Outlook.h"

#include <QStringList>
#include <memory>

namespace tw::outlook {

// Opens the stores as one application object, in the order given: a path that names a .pst or
// .ost file with the source over Outlook's data files, any other (a directory) with the source
// over the user's files; with the names of all of them presented as DistinctNames does. A PIM
// program's store whose own files cannot be read is left out, and said in LeftOut(). Throws
// Error when a store cannot be opened, or when nothing is left to open but what cannot be read.
std::shared_ptr<Application> OpenStores(const QStringList& dirs);

}  // namespace tw::outlook
