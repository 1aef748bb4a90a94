#pragma once

// An account's mail, downloaded over IMAP (KIMAP) into its offline copy: one Maildir per
// folder ("imap-" and the folder's safe name), brought up to date by UIDVALIDITY and UIDs.

#include "sources/accounts/Account.h"
#include "sources/accounts/SyncRun.h"

namespace tw::accounts {

SyncOutcome SyncImap(const Account& account, const QString& password, const QString& accountDir,
                     const SyncContext& context);

// Signs in and counts the folders, downloading nothing: what the settings dialog's Test shows.
SyncOutcome TestImap(const Account& account, const QString& password, const SyncContext& context, int& folders);

// The name of a mail's file in the copy (cur/ and the Maildir flags), and back.
QString MailFileName(qint64 uid, qint64 uidValidity, const QList<QByteArray>& flags);
bool ParseMailFileName(const QString& name, qint64& uid, qint64& uidValidity);

}  // namespace tw::accounts
