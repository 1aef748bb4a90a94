#include "outlook/OpenStores.h"

#include "outlook/pimdir/PimDir.h"

namespace tw::outlook {

// The source over the user's files: one store per directory.
std::shared_ptr<Application> OpenStores(const QStringList& dirs)
{
    return pimdir::OpenPimDirStores(dirs);
}

}  // namespace tw::outlook
