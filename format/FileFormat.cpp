/*
 * Builds the field tables of the six exported item kinds once, on first use, and looks kinds up in
 * them. Having a table is what makes a kind exported: the name lookup asks for the table first and
 * gives no name without one. The writer puts tables and labels into the file in exactly this
 * order.
 */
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
    // Every label counts towards the fixed offset 806: 80 header bytes, 1 for the table count, 18
    // for three single bytes per table, 71 label lengths and 636 characters. One letter more or
    // less moves the folder count away from kFolderCountOffset.
    static const std::array<FieldTable, 6> tables = {{
        {ItemKind::Mail, 4, Labels({"From", "To", "Subject", "Created on", "CC", "Body", "Attachments", "ID"})},
        {ItemKind::Note, 1, Labels({"Subject", "Created on", "Body"})},
        {ItemKind::Task, 3,
         Labels({"Subject", "Duedate", "Startdate", "Status", "Complete", "Date completed", "Total work",
          "% Complete", "Created on", "Body", "Categories"})},
        {ItemKind::Contact, 4,
         Labels({"File as", "Home telephone", "Mobile nr", "Business Telephone", "Last name",
          "Middle name", "First name", "Initials", "Home fax", "Home address", "Home postalcode",
          "Home city", "Home state", "Home country", "HomePage", "Email 1", "Email 2", "Company",
          "Department", "Business fax", "Business address", "Business city", "Business state",
          "Business country", "Business postalcode", "Business postofficebox",
          "Business HomePage", "Categories", "Birthday", "Notes"})},
        {ItemKind::Journal, 4,
         Labels({"Subject", "Type", "Contacts", "Start", "Created on", "Duration", "Companies", "Body",
          "Categories"})},
        {ItemKind::Appointment, 4,
         Labels({"Subject", "Start", "End", "Duration", "AllDay", "Location", "Attendees", "BusyStatus",
          "Body", "Categories"})},
    }};
    return tables;
}

const FieldTable* FieldTableOf(ItemKind kind)
{
    // The pointer handed out leads into the static array, so it stays valid and callers must not
    // delete it.
    for (const FieldTable& table : FieldTables())
        if (table.kind == kind)
            return &table;
    return nullptr;
}

QString KindName(int kind)
{
    const auto named = static_cast<ItemKind>(kind);
    return FieldTableOf(named) ? ItemTypeName(named).toLower() : QString();
}

}  // namespace tw::twf
