#include "sources/OutlookFactory.h"

#include "settings/StoreList.h"
#include "sources/OpenStores.h"

namespace tw::outlook {

namespace {

QString NoStoreText()
{
    return QStringLiteral("No data source was found. Tidewell looked in the usual places: ")
        + UsualStorePlaces().join(QStringLiteral(", "))
        + QStringLiteral(".\n\nTo add the folders of your mail, calendars and contacts, or your Outlook "
                         ".pst and .ost files, choose Tools > Settings... and, under Data sources, "
                         "\"Add folder...\" or \"Add Outlook file...\". They can also be named in the "
                         "environment variable TIDEWELL_STORES, separated by \":\" (for example "
                         "TIDEWELL_STORES=~/Maildir:~/.calendars).");
}

}  // namespace

std::shared_ptr<Application> CreateOutlookApplication(const QString& storedList)
{
    const StoreChoice choice = LinkedStores(SplitStoreList(storedList));
    if (choice.stores.isEmpty())
        throw NoStoreError(NoStoreText());
    return OpenStores(choice.stores);
}

}  // namespace tw::outlook
