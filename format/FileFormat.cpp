#include "format/FileFormat.h"

#include <initializer_list>

namespace tw::twf {

namespace {

QStringList Labels(std::initializer_list<const char*> labels)
{
    QStringList list;
    for (const char* label : labels)
        list << QString::fromLatin1(label);
    return list;
}

}  // namespace

const std::array<FieldTable, 6>& FieldTables()
{
    static const std::array<FieldTable, 6> tables = {{
        {kMail, 4, Labels({"From", "To", "Subject", "Created on", "CC", "Body", "Attachments", "ID"})},
        {kNote, 1, Labels({"Subject", "Created on", "Body"})},
        {kTask, 3,
         Labels({"Subject", "Duedate", "Startdate", "Status", "Complete", "Date completed", "Total work",
          "% Complete", "Created on", "Body", "Categories"})},
        {kContact, 4,
         Labels({"File as", "Home telephone", "Mobile nr", "Business Telephone", "Last name",
          "Middle name", "First name", "Initials", "Home fax", "Home address", "Home postalcode",
          "Home city", "Home state", "Home country", "HomePage", "Email 1", "Email 2", "Company",
          "Department", "Business fax", "Business address", "Business city", "Business state",
          "Business country", "Business postalcode", "Business postofficebox",
          "Business HomePage", "Categories", "Birthday", "Notes"})},
        {kJournal, 4,
         Labels({"Subject", "Type", "Contacts", "Start", "Created on", "Duration", "Companies", "Body",
          "Categories"})},
        {kAppointment, 4,
         Labels({"Subject", "Start", "End", "Duration", "AllDay", "Location", "Attendees", "BusyStatus",
          "Body", "Categories"})},
    }};
    return tables;
}

const FieldTable* FieldTableOf(int kind)
{
    for (const FieldTable& table : FieldTables())
        if (table.kind == kind)
            return &table;
    return nullptr;
}

QString KindName(int kind)
{
    switch (kind) {
    case kMail: return QStringLiteral("mail");
    case kAppointment: return QStringLiteral("appointment");
    case kContact: return QStringLiteral("contact");
    case kTask: return QStringLiteral("task");
    case kJournal: return QStringLiteral("journal");
    case kNote: return QStringLiteral("note");
    default: return {};
    }
}

}  // namespace tw::twf
