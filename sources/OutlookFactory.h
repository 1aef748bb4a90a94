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

// The same, with the accounts' offline copies linked after the other stores, what the link
// could not bring up to date as the application's LinkWarnings, and the accounts it could not
// download at all beside the stores it left out (LeftOut). Throws Error when those accounts are
// all there would have been.
std::shared_ptr<Application> CreateOutlookApplication(const QString& storedList, const QStringList& accountCopies,
                                                      const QStringList& linkWarnings,
                                                      const QStringList& accountsLeftOut = {});

}  // namespace tw::outlook
