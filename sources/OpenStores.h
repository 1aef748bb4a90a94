#pragma once

#include "outlook/Outlook.h"

#include <QStringList>
#include <memory>

namespace tw::outlook {

// Opens the stores as one application object, in the order given: a path that names a .pst or
// .ost file with the source over Outlook's data files, any other (a directory) with the source
// over the user's files; with the names of all of them presented as DistinctNames does. Throws
// Error when a store cannot be opened.
std::shared_ptr<Application> OpenStores(const QStringList& dirs);

}  // namespace tw::outlook
