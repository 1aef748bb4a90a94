#pragma once

// Contacts from vCard (.vcf) files, read with KContacts: ContactItem, or DistListItem for a group
// card (KIND:group, or X-ADDRESSBOOKSERVER-KIND:group as Apple's address book writes it). Each
// card of a file is an item; the reader is given one card at a time (see EntryScan.h).

#include "sources/formats/Readers.h"

#include <memory>

namespace tw::pimdir {

// The first card of `data`. Its EntryID is made of its UID when it is one of several in a file.
std::unique_ptr<outlook::Item> ReadContact(const QByteArray& data, const ItemSource& source);

// The lines of one card that its class and its last change are read from, so that ReadContact
// gives the same ClassName and LastModificationTime from them; the whole card where its lines
// may run into each other.
QByteArray CardDateLines(const QByteArray& card);

}  // namespace tw::pimdir
