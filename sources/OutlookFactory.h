#pragma once

// The factory that opens the stores the program links with.

#include "outlook/Outlook.h"
#include "settings/StoreList.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tw::outlook {

// The application object over the stores LinkedStores finds for the stored list, given as the
// Stores setting holds it (":"-separated). Throws NoStoreError when there is none, Error when one
// cannot be opened.
std::shared_ptr<Application> CreateOutlookApplication(const QString& storedList);

}  // namespace tw::outlook
