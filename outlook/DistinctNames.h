#pragma once

// Folder names as the folder tree, the profiles and the export file can use them. A folder path
// (\Store\A\B) is split at backslashes, profiles and the handheld compare paths without regard
// to letter case, and a walk that meets a path twice loses the folders after it. So every data
// source is seen through this layer, which presents each name in a form that keeps paths apart:
//
// - a backslash inside a name is shown as "/" (no separator in a folder path), and
// - among the stores, and among the subfolders of one folder, a name that equals an earlier
//   one without regard to case gets " (2)", " (3)", ... ("Mail", "Mail (2)"; "Sent" and a
//   Maildir++ ".Sent" beside it; "Inbox" and "INBOX"), the first in the source's order keeping
//   its name.
//
// A folder is found again by the name presented for it. The names stay the same from run to
// run as long as the folders do; profiles keep them.

#include "outlook/Outlook.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tw::outlook {

// The presented names of sibling folders, in the order given.
QStringList DistinctNames(const QStringList& names);

// The source seen with presented names; every store, folder and lookup goes through them.
std::shared_ptr<Application> WithDistinctNames(std::shared_ptr<Application> source);

}  // namespace tw::outlook
