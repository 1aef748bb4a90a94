#pragma once

#include "outlook/Outlook.h"

#include <QStringList>
#include <memory>

namespace tw::outlook {

// Opens the store directories as one application object (the source over the user's files).
// Throws Error when a directory cannot be opened; gives none when no source can open them.
std::shared_ptr<Application> OpenStores(const QStringList& dirs);

}  // namespace tw::outlook
