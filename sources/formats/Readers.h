#pragma once

// The readers that parse with a KDE library are modules of their own, one a library: mail.so
// (KMime), calendar.so (KCalendarCore), contacts.so (KContacts). Each is loaded at the first
// item of its kind and kept for the run, so that a run that reads none of those items (an
// Outlook file's, a repeat export from the item cache) loads none of those libraries. The
// sources call the readers through the tables here; the modules fill them (mail/, calendar/,
// contacts/).

#include "sources/formats/FileItem.h"

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace tw::pimdir {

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

// Whether ParseMail takes the parser for the mail.
bool NeedsParser(const PreparedMail& mail);

// The mail module's readers (mail/MailReader.h says what each does).
struct MailReaders {
    PreparedMail (*prepareMail)(const QByteArray& data);
    PreparedMail (*prepareMailDates)(const QByteArray& data);
    bool (*headerDecidesMailClass)(const QByteArray& first);
    bool (*headerDatesMail)(const QByteArray& first);
    QByteArray (*mailHeadOfFirstBytes)(const QByteArray& first);
    std::unique_ptr<outlook::Item> (*parseMail)(const PreparedMail& mail, const ItemSource& source);
    std::unique_ptr<outlook::Item> (*readMessageNote)(const PreparedMail& mail, const ItemSource& source);
    std::recursive_mutex& (*parserLock)();
};

// The calendar module's readers (calendar/CalendarReader.h).
struct CalendarReaders {
    std::unique_ptr<outlook::Item> (*readCalendar)(const QByteArray& data, const ItemSource& source, bool vcalendar);
    QByteArray (*calendarDateLines)(const QByteArray& entry);
};

// The contacts module's readers (contacts/ContactReader.h).
struct ContactReaders {
    std::unique_ptr<outlook::Item> (*readContact)(const QByteArray& data, const ItemSource& source);
    QByteArray (*cardDateLines)(const QByteArray& card);
};

// Each module's file and entry, which returns its table.
inline constexpr char kMailModuleName[] = "mail.so";
inline constexpr char kMailReadersSymbol[] = "tidewell_mail_readers";
inline constexpr char kCalendarModuleName[] = "calendar.so";
inline constexpr char kCalendarReadersSymbol[] = "tidewell_calendar_readers";
inline constexpr char kContactModuleName[] = "contacts.so";
inline constexpr char kContactReadersSymbol[] = "tidewell_contact_readers";

// The module's readers, loaded on the first call; an outlook::Error that names the module where
// it cannot be loaded, at every call, so that each item it would read fails with it.
const MailReaders& MailModule();
const CalendarReaders& CalendarModule();
const ContactReaders& ContactModule();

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
