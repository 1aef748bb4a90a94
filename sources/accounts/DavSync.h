#pragma once

// An account's calendars, task lists and address books, downloaded over CalDAV and CardDAV
// (KDAV) into its offline copy: one vdir per collection ("dav-" and the safe name of its path),
// brought up to date by the collection's tag and the items' ETags.

#include "sources/accounts/Account.h"
#include "sources/accounts/SyncRun.h"

namespace tw::accounts {

SyncOutcome SyncDav(const Account& account, const QString& password, const QString& accountDir,
                    const SyncContext& context);

// Finds the collections, downloading none of their items: what the settings dialog's Test shows.
SyncOutcome TestDav(const Account& account, const QString& password, const SyncContext& context, int& collections);

}  // namespace tw::accounts
