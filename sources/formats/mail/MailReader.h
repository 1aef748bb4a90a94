#pragma once

// Mail from Maildir and .eml files, read with KMime: MailItem, MeetingItem (a mail carrying a
// scheduling message such as an invitation) and ReportItem (a delivery or read report).

#include "sources/formats/Readers.h"

#include <memory>
#include <mutex>

namespace tw::pimdir {

// The mail in `data`, whatever its line ends.
std::unique_ptr<outlook::Item> ReadMail(const QByteArray& data, const ItemSource& source);

// The mail prepared for ParseMail.
PreparedMail PrepareMail(const QByteArray& data);
// The same mail as far as its class and dates go (ClassName, CreationTime, ReceivedTime,
// LastModificationTime), read from its header alone unless the rest could change its class;
// where the header's date fields are plain, read here already, so the parser is not needed.
PreparedMail PrepareMailDates(const QByteArray& data);
// Whether a mail's first bytes hold its whole header and the header alone gives its class: one
// part that is no text (a scanned document, a picture), whose body the parser never searches
// for parts of its own. Its class and dates are then those of PrepareMailDates of that header
// (MailHeadOfFirstBytes); any other mail's body may hold a calendar part or an encoded file.
bool HeaderDecidesMailClass(const QByteArray& first);
// Whether a mail's first bytes hold its whole header and that header dates the mail (a Date or a
// Received field that reads as a date), so that no date of its item falls back on its file's
// times. False where it cannot tell.
bool HeaderDatesMail(const QByteArray& first);
// The header block of a mail's first bytes where they hold all of it (the empty line that ends
// it among them), line ends made as the whole mail's are; empty otherwise.
QByteArray MailHeadOfFirstBytes(const QByteArray& first);
// The mail, whole or as far as its class and dates go, as it was prepared.
std::unique_ptr<outlook::Item> ParseMail(const PreparedMail& mail, const ItemSource& source);
// The parser's lock (MailParserHold), held by ParseMail for every mail it parses.
std::recursive_mutex& MailParserLock();

// A note that KDE keeps as a message: its subject is the title, its text part the note (HTML
// read as text), its Date when it was written; the file's time is when it last changed.
std::unique_ptr<outlook::Item> ReadMessageNote(const PreparedMail& mail, const ItemSource& source);

}  // namespace tw::pimdir
