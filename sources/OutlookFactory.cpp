/*
 * Turns the stored list of data sources, together with the offline copies of server accounts, into
 * one application object. Both factory functions split the list, let LinkedStores choose the
 * stores and give the paths to OpenStores. The longer form puts the account copies after those
 * stores and wraps what was opened, so that the warnings and the accounts left out can be read
 * from the application. When there is nothing to open, a NoStoreError with advice or an Error with
 * the accounts' own reasons is thrown instead.
 */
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

// The stores with what the link has to say about them.
class WarnedApplication final : public Application {
public:
    WarnedApplication(std::shared_ptr<Application> stores, QStringList warnings, QStringList leftOut)
        : stores_(std::move(stores)), warnings_(std::move(warnings)), leftOut_(std::move(leftOut))
    {
    }
    std::unique_ptr<Folders> SessionFolders() override { return stores_->SessionFolders(); }
    QStringList StorePaths() const override { return stores_->StorePaths(); }
    QStringList LinkWarnings() const override { return warnings_; }
    // What OpenStores left out comes first, then the accounts; neither list replaces the other.
    QStringList LeftOut() const override { return stores_->LeftOut() + leftOut_; }
    QStringList LinkNotes() const override { return stores_->LinkNotes(); }

private:
    std::shared_ptr<Application> stores_;
    QStringList warnings_;
    QStringList leftOut_;
};

}  // namespace

std::shared_ptr<Application> CreateOutlookApplication(const QString& storedList)
{
    const StoreChoice choice = LinkedStores(SplitStoreList(storedList));
    if (choice.stores.isEmpty())
        throw NoStoreError(NoStoreText());
    return OpenStores(choice.stores);
}

}  // namespace tw::outlook

namespace tw::outlook {

std::shared_ptr<Application> CreateOutlookApplication(const QString& storedList, const QStringList& accountCopies,
                                                      const QStringList& linkWarnings,
                                                      const QStringList& accountsLeftOut)
{
    // With no copies and nothing to report, the plain form is enough and no wrapper is made.
    if (accountCopies.isEmpty() && linkWarnings.isEmpty() && accountsLeftOut.isEmpty())
        return CreateOutlookApplication(storedList);
    const StoreChoice choice = LinkedStores(SplitStoreList(storedList));
    // The accounts count as stores: a person with no files of their own has only those. An
    // account that could not be downloaded costs only itself, unless it was all there is.
    if (choice.stores.isEmpty() && accountCopies.isEmpty()) {
        // Warnings do not matter here: only a failed account gives a more exact reason than the
        // advice on adding sources.
        if (accountsLeftOut.isEmpty())
            throw NoStoreError(NoStoreText());
        throw Error(accountsLeftOut.join(u'\n'));
    }
    std::shared_ptr<Application> stores;
    try {
        stores = OpenStores(choice.stores + accountCopies);
    } catch (const Error& error) {
        // A bare throw keeps the original exception. Otherwise both reasons go into one Error,
        // since no application is returned whose LeftOut() could tell of the accounts.
        if (accountsLeftOut.isEmpty())
            throw;
        throw Error(error.Description() + u'\n' + accountsLeftOut.join(u'\n'));
    }
    return std::make_shared<WarnedApplication>(std::move(stores), linkWarnings, accountsLeftOut);
}

}  // namespace tw::outlook
