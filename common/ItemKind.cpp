#include "ItemKind.h"

#include "common/Text.h"

#include <array>

namespace tw {

namespace {

constexpr std::array kMailLabels = {
    Latin1("From"), Latin1("To"),   Latin1("Subject"),     Latin1("Created on"),
    Latin1("CC"),   Latin1("Body"), Latin1("Attachments"), Latin1("ID"),
};
constexpr std::array kNoteLabels = {Latin1("Subject"), Latin1("Created on"), Latin1("Body")};
constexpr std::array kTaskLabels = {
    Latin1("Subject"),    Latin1("Duedate"),        Latin1("Startdate"),  Latin1("Status"),
    Latin1("Complete"),   Latin1("Date completed"), Latin1("Total work"), Latin1("% Complete"),
    Latin1("Created on"), Latin1("Body"),           Latin1("Categories"),
};
constexpr std::array kContactLabels = {
    Latin1("File as"),
    Latin1("Home telephone"),
    Latin1("Mobile nr"),
    Latin1("Business Telephone"),
    Latin1("Last name"),
    Latin1("Middle name"),
    Latin1("First name"),
    Latin1("Initials"),
    Latin1("Home fax"),
    Latin1("Home address"),
    Latin1("Home postalcode"),
    Latin1("Home city"),
    Latin1("Home state"),
    Latin1("Home country"),
    Latin1("HomePage"),
    Latin1("Email 1"),
    Latin1("Email 2"),
    Latin1("Company"),
    Latin1("Department"),
    Latin1("Business fax"),
    Latin1("Business address"),
    Latin1("Business city"),
    Latin1("Business state"),
    Latin1("Business country"),
    Latin1("Business postalcode"),
    Latin1("Business postofficebox"),
    Latin1("Business HomePage"),
    Latin1("Categories"),
    Latin1("Birthday"),
    Latin1("Notes"),
};
constexpr std::array kJournalLabels = {
    Latin1("Subject"),  Latin1("Type"),      Latin1("Contacts"), Latin1("Start"),      Latin1("Created on"),
    Latin1("Duration"), Latin1("Companies"), Latin1("Body"),     Latin1("Categories"),
};
constexpr std::array kAppointmentLabels = {
    Latin1("Subject"),  Latin1("Start"),     Latin1("End"),        Latin1("Duration"), Latin1("AllDay"),
    Latin1("Location"), Latin1("Attendees"), Latin1("BusyStatus"), Latin1("Body"),     Latin1("Categories"),
};

// Contacts are counted by their last change, but every contact is written.
constexpr std::array<KindRow, 7> kKinds = {{
    {ItemKind::Mail, Latin1("MAIL"), true, DateRule::Received, DateRule::Received, 4, kMailLabels},
    {ItemKind::Note, Latin1("NOTE"), true, DateRule::Modified, DateRule::Modified, 1, kNoteLabels},
    {ItemKind::Task, Latin1("TASK"), true, DateRule::Modified, DateRule::Modified, 3, kTaskLabels},
    {ItemKind::Contact, Latin1("CONTACT"), true, DateRule::None, DateRule::Modified, 4, kContactLabels},
    {ItemKind::Journal, Latin1("JOURNAL"), true, DateRule::Modified, DateRule::Modified, 4, kJournalLabels},
    {ItemKind::Appointment, Latin1("APPOINTMENT"), true, DateRule::StartOrEnd, DateRule::StartOrEnd, 4,
     kAppointmentLabels},
    {ItemKind::Post, Latin1("POST"), false, DateRule::Never, DateRule::Never, 0, {}},
}};

}  // namespace

std::span<const KindRow> KindTable()
{
    return kKinds;
}

const KindRow* KindRowOf(ItemKind kind)
{
    for (const KindRow& row : kKinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

QString ItemTypeName(ItemKind kind)
{
    const KindRow* row = KindRowOf(kind);
    return row ? QString(row->typeName) : QString();
}

std::optional<ItemKind> ItemKindNamed(const QString& name)
{
    for (const KindRow& row : kKinds)
        if (name == row.typeName)
            return row.kind;
    return std::nullopt;
}

bool IsExportableType(ItemKind kind)
{
    const KindRow* row = KindRowOf(kind);
    return row && row->exported;
}

}  // namespace tw
