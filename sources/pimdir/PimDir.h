#pragma once

// The data source over directories of standard files (the vdir layout of calendar and contact
// sync tools, the Maildir layout of mail tools). Each directory is one store; its folders are
// its subdirectories. Items are parsed one at a time, when they are asked for.

#include "outlook/Outlook.h"

#include <QStringList>
#include <memory>

namespace tw::pimdir {

// One store per directory, in the order given. Throws outlook::Error naming the directory when
// one does not exist or cannot be read.
std::shared_ptr<outlook::Application> OpenPimDirStores(const QStringList& dirs);

}  // namespace tw::pimdir
