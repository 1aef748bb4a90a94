#pragma once

// Contacts from vCard (.vcf) files, read with KContacts: ContactItem, or DistListItem for a group
// card (KIND:group, or X-ADDRESSBOOKSERVER-KIND:group as Apple's address book writes it). One
// file is one item; of a file holding several cards the first is the item.

#include "outlook/pimdir/FileItem.h"

#include <memory>

namespace tw::pimdir {

std::unique_ptr<outlook::Item> ReadContact(const QByteArray& data, const ItemSource& source);

}  // namespace tw::pimdir
