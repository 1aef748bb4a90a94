#pragma once

// Mail from Maildir and .eml files, read with KMime: MailItem, MeetingItem (a mail carrying a
// scheduling message such as an invitation) and ReportItem (a delivery or read report).

#include "outlook/pimdir/FileItem.h"

#include <memory>

namespace tw::pimdir {

// The mail in `data`, whatever its line ends.
std::unique_ptr<outlook::Item> ReadMail(const QByteArray& data, const ItemSource& source);

}  // namespace tw::pimdir
