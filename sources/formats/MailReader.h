#pragma once

// Mail from Maildir and .eml files, read with KMime: MailItem, MeetingItem (a mail carrying a
// scheduling message such as an invitation) and ReportItem (a delivery or read report).

#include "sources/formats/FileItem.h"

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace tw::pimdir {

// The mail in `data`, whatever its line ends.
std::unique_ptr<outlook::Item> ReadMail(const QByteArray& data, const ItemSource& source);

// A mail's Date and the date of its topmost Received field; invalid where it has none.
struct MailDates {
    QDateTime sent;
    QDateTime arrived;
};

// A mail as the parser is given it. Preparing one (line ends, the limits on its parts, the
// fields its dates are read from) needs no lock, so one thread may prepare mails while another
// parses; parsing is one thread at a time.
struct PreparedMail {
    QByteArray text;          // as the parser is given it
    bool hiddenType = false;  // `text` carries the mail's Content-Type under another name...
    QByteArray type;          // ... and this one is the mail's again once parsed
    bool datesOnly = false;
    std::optional<MailDates> dates;  // of a dates-only mail that needs no parser
    QStringList notes;  // what of the mail is not in `text` (Item::ReadNotes)
};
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
// Whether ParseMail takes the parser for the mail.
bool NeedsParser(const PreparedMail& mail);

// The parser held by this thread for several mails in a row (ParseMail), so that another
// thread that needs it waits once for them all rather than once for every mail: each hand-over
// between threads costs system calls and a switch of threads.
class MailParserHold {
public:
    MailParserHold();
    ~MailParserHold();
    MailParserHold(const MailParserHold&) = delete;
    MailParserHold& operator=(const MailParserHold&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace tw::pimdir
