#pragma once

// The entries of Thunderbird's databases and calendar files as the texts the directory source
// parses: one vCard per address-book card, one VCALENDAR around one event or task. The
// databases are only ever read, and never so that a running Thunderbird waits or finds a
// file of ours beside its own (see OpenThunderbirdDatabase).

#include "common/ItemKind.h"
#include "sources/suites/Database.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace tw::suites {

// Each reads a database with changes waiting in its log through `copies` (a copy of its own
// without).

// The cards of an address book (abook.sqlite and the like), in the order they were added: the
// vCard Thunderbird keeps of each, or one made from its separate fields where it keeps none
// (address books of older versions). Throws outlook::Error naming the file when it cannot be read.
std::vector<QByteArray> AddressBookCards(const QString& file, DatabaseCopies* copies = nullptr);

// Thunderbird writes a card's types in lower case ("URL;TYPE=work"), as vCard 4.0 allows; the
// card reader takes some of them (a web page's) only in capitals. Types are the same in any
// case, so each line's TYPE values are given in capitals, the rest of the card as kept.
QByteArray TypesInCapitals(const QByteArray& card);

// The events (`kind` Appointment) or tasks (Task) of the calendar `calendarId` in
// calendar-data/local.sqlite: each series followed by its changed occurrences, with recurrence
// rules, attendees and properties; alarms are left out. Throws outlook::Error naming the file.
std::vector<QByteArray> CalendarItems(const QString& file, const QString& calendarId, ItemKind kind,
                                      DatabaseCopies* copies = nullptr);

// Whether the calendar holds any task.
bool CalendarHasTasks(const QString& file, const QString& calendarId, DatabaseCopies* copies = nullptr);

// The components of `kind` of an iCalendar file that Thunderbird keeps a calendar in. Throws
// outlook::Error naming the file.
std::vector<QByteArray> CalendarFileItems(const QString& file, ItemKind kind);

}  // namespace tw::suites
