#pragma once

// Mail from Maildir and .eml files, read with KMime: MailItem, MeetingItem (a mail carrying a
// scheduling message such as an invitation) and ReportItem (a delivery or read report).

#include "outlook/pimdir/FileItem.h"

#include <memory>

namespace tw::pimdir {

// The mail in `data`, whatever its line ends.
std::unique_ptr<outlook::Item> ReadMail(const QByteArray& data, const ItemSource& source);

// The same mail as far as its class and dates go (ClassName, CreationTime, ReceivedTime,
// LastModificationTime), read from its header alone unless the rest could change its class.
std::unique_ptr<outlook::Item> ReadMailDates(const QByteArray& data, const ItemSource& source);

}  // namespace tw::pimdir
