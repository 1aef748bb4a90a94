#pragma once

// Outlook's item classes, folder kinds and properties, read from a message's MAPI properties:
// the mapping that docs/data-source.md documents, one table per kind.

#include "outlook/Outlook.h"
#include "sources/pst/MapiProps.h"

#include <QDateTime>
#include <QTimeZone>
#include <memory>

namespace tw::pst {

// A folder's DefaultItemType from its container class (PR_CONTAINER_CLASS): IPF.Note mail,
// IPF.Appointment, IPF.Contact, IPF.Task, IPF.Journal, IPF.StickyNote, IPF.Post; a subclass
// (IPF.Contact.Company) is of its base's kind. No class, or one of none of these, is mail.
ItemKind FolderKind(const QString& containerClass);

// The object model's class name for a message class (PR_MESSAGE_CLASS), compared without
// regard to case: IPM.Note MailItem, IPM.Schedule.Meeting.* MeetingItem, REPORT.* ReportItem,
// and so on; a subclass (IPM.Note.SMIME) keeps its base's class.
QString ItemClassName(const QString& messageClass);

// A FILETIME (100 ns steps since 1601, UTC) in `zone`; NoDate() for none (0, or a day from
// the year 4500 on, which Outlook writes for "None").
QDateTime LocalTime(uint64_t fileTime, const QTimeZone& zone);
// A FILETIME that holds a wall-clock time of no zone (task dates, a local birthday), as that
// time in `zone`.
QDateTime FloatingTime(uint64_t fileTime, const QTimeZone& zone);

// A message's subject without the prefix marker PST files may keep in front of it.
QString CleanSubject(const QString& subject);

// What the item needs besides its message.
struct ItemContext {
    QString path;     // the file, for error descriptions
    QString entryId;  // the upper-case hex of the item's entry identifier
    QTimeZone zone;   // the system's zone, looked up once per folder
};

// The item over one message. Properties are read from the message when asked for; reading one
// the item's class does not have throws an Error naming it, the class and the file.
std::unique_ptr<outlook::Item> MakeItem(std::unique_ptr<MapiMessage> message, ItemContext context);

}  // namespace tw::pst
