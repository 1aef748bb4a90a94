#include "records/modExportBin.h"

#include "records/Attachments.h"

#include <QBuffer>
#include <QFile>

#include <limits>

namespace tw {

using outlook::Prop;

namespace {

// --- fields of their own ---

// The Name of every link, in the collection's order, "; "-joined.
QString LinkNames(RecordSession& session, outlook::Item& item)
{
    QString list;
    // An item without a link collection gives the empty text and not an error.
    const auto links = session.Run([&] { return item.GetLinks(); });
    if (!links)
        return list;
    const int32_t count = session.Run([&] { return links->Count(); });
    // The collection is indexed from 1, so the last valid index is the count itself.
    for (int32_t k = 1; k <= count; ++k) {
        // Fetching the link and reading its name form one step, so a repeated attempt fetches the
        // link afresh.
        const QString name = session.Run([&] {
            const auto link = links->Item(k);
            // Throwing turns a missing link into an ordinary step failure, with the box and the
            // retry rule, where a null pointer would otherwise be dereferenced.
            if (!link)
                throw outlook::Error(QStringLiteral("The link %1 cannot be read.").arg(k));
            return link->Name();
        });
        // An empty name is not skipped: "A", "", "B" gives "A; ; B", while an empty name at the
        // start leaves no trace.
        AppendListed(list, name);
    }
    return list;
}

// Linked contacts first, then the required and the optional attendees as they come.
QString AttendeeList(RecordSession& session, outlook::Item& item)
{
    QString list = LinkNames(session, item);
    for (Prop prop : {Prop::RequiredAttendees, Prop::OptionalAttendees}) {
        const QString attendees = session.Run([&] { return item.Text(prop); });
        // An empty attendee text is skipped, since appending it to a list that holds names would
        // leave a dangling "; ".
        if (!attendees.isEmpty())
            AppendListed(list, attendees);
    }
    return list;
}

QString AppointmentDuration(RecordSession& session, outlook::Item& item)
{
    return session.Run([&] { return AppointmentDurationText(item.Number(Prop::Duration)); });
}

QString JournalDuration(RecordSession& session, outlook::Item& item)
{
    return session.Run([&] { return JournalDurationText(item.Number(Prop::Duration)); });
}

QString MailIdentifierField(RecordSession& session, outlook::Item& item)
{
    return session.Run([&] { return MailIdentifier(item.Text(Prop::EntryID)); });
}

// --- the kinds ---

Field Text(Prop prop) { return {Encoding::Text, prop}; }
Field Date(Prop prop) { return {Encoding::Date, prop}; }
Field Body() { return {Encoding::Body, Prop::Body}; }
Field Number(Prop prop) { return {Encoding::Number, prop}; }
// Subject only fills the slot here: FieldText calls the function and does not read the property,
// and ItemReads does not list it.
Field Computed(ComputeField compute) { return {Encoding::Computed, Prop::Subject, compute}; }

// Each kind is built on first use and lives until the program ends, which lets a RecordSession
// hold a reference to its prefix. The position of an entry is its position in the record, so
// moving one changes the file's layout.
const RecordKind& MailKind()
{
    static const RecordKind kind{
        ItemKind::Mail, QStringLiteral("Error in mail item: "), kMailAttempts,
        {Text(Prop::SenderName), Text(Prop::To), Text(Prop::Subject), Date(Prop::CreationTime),
         Text(Prop::CC), Body(), Computed(&AttachmentList), Computed(&MailIdentifierField)}};
    return kind;
}

const RecordKind& AppointmentKind()
{
    // The all-day flag is written as "Yes" or "No", unlike the task's Complete flag, which is "1"
    // or "0"; exchanging the encodings would change the text in the file.
    static const RecordKind kind{
        ItemKind::Appointment, QStringLiteral("Error in appointment item: "), 1,
        {Text(Prop::Subject), Date(Prop::Start), Date(Prop::End), Computed(&AppointmentDuration),
         {Encoding::YesNo, Prop::AllDayEvent}, Text(Prop::Location), Computed(&AttendeeList),
         Number(Prop::BusyStatus), Body(), Text(Prop::Categories)}};
    return kind;
}

const RecordKind& ContactKind()
{
    static const RecordKind kind{
        ItemKind::Contact, QStringLiteral("Error in contact item: "), 1,
        {Text(Prop::FileAs), Text(Prop::HomeTelephoneNumber), Text(Prop::MobileTelephoneNumber),
         Text(Prop::BusinessTelephoneNumber), Text(Prop::LastName), Text(Prop::MiddleName),
         Text(Prop::FirstName), Text(Prop::Initials), Text(Prop::HomeFaxNumber),
         Text(Prop::HomeAddressStreet), Text(Prop::HomeAddressPostalCode), Text(Prop::HomeAddressCity),
         Text(Prop::HomeAddressState), Text(Prop::HomeAddressCountry), Text(Prop::PersonalHomePage),
         Text(Prop::Email1Address), Text(Prop::Email2Address), Text(Prop::CompanyName),
         Text(Prop::Department), Text(Prop::BusinessFaxNumber), Text(Prop::BusinessAddressStreet),
         Text(Prop::BusinessAddressCity), Text(Prop::BusinessAddressState),
         Text(Prop::BusinessAddressCountry), Text(Prop::BusinessAddressPostalCode),
         Text(Prop::BusinessAddressPostOfficeBox), Text(Prop::BusinessHomePage),
         Text(Prop::Categories), Date(Prop::Birthday), Body()}};
    return kind;
}

const RecordKind& TaskKind()
{
    static const RecordKind kind{
        ItemKind::Task, QStringLiteral("Error in task item: "), 1,
        {Text(Prop::Subject), Date(Prop::DueDate), Date(Prop::StartDate), Number(Prop::Status),
         {Encoding::OneZero, Prop::Complete}, Date(Prop::DateCompleted), Number(Prop::TotalWork),
         Number(Prop::PercentComplete), Date(Prop::CreationTime), Body(), Text(Prop::Categories)}};
    return kind;
}

const RecordKind& JournalKind()
{
    static const RecordKind kind{
        ItemKind::Journal, QStringLiteral("Error in journal: "), 1,
        {Text(Prop::Subject), Text(Prop::Type), Computed(&LinkNames), Date(Prop::Start),
         Date(Prop::CreationTime), Computed(&JournalDuration), Text(Prop::Companies), Body(),
         Text(Prop::Categories)}};
    return kind;
}

const RecordKind& NoteKind()
{
    static const RecordKind kind{
        ItemKind::Note, QStringLiteral("Error in note item: "), 1,
        {Text(Prop::Subject), Date(Prop::CreationTime), Body()}};
    return kind;
}

const RecordKind* RecordKindOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Mail: return &MailKind();
    case ItemKind::Appointment: return &AppointmentKind();
    case ItemKind::Contact: return &ContactKind();
    case ItemKind::Task: return &TaskKind();
    case ItemKind::Journal: return &JournalKind();
    case ItemKind::Note: return &NoteKind();
    default: return nullptr;
    }
}

// What a field of its own reads of the item, beside what it is given.
void AddComputedReads(ComputeField compute, bool saveAttachments, SnapshotScope& scope)
{
    // The functions are recognised by address, so a new Computed field needs its own branch here
    // or its reads will be absent from the scope. AttendeeList counts as a reader of links because
    // it starts with LinkNames.
    if (compute == &LinkNames || compute == &AttendeeList)
        scope.links = true;
    if (compute == &AttendeeList)
        scope.props.insert(scope.props.end(), {Prop::RequiredAttendees, Prop::OptionalAttendees});
    if (compute == &AppointmentDuration || compute == &JournalDuration)
        scope.props.push_back(Prop::Duration);
    if (compute == &MailIdentifierField)
        scope.props.push_back(Prop::EntryID);
    // Attachments are requested only when they will be saved. EntryID then appears twice in a
    // mail's scope, once from here and once for the identifier field.
    if (compute == &AttachmentList && saveAttachments) {
        scope.attachments = true;
        scope.props.push_back(Prop::EntryID);
    }
}

// The Ui of a record written away from the run: a message marks a step that failed, and is not
// shown, as the run then writes the item itself and shows it there.
class NotingUi final : public Ui {
public:
    MsgAnswer MsgBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title) override
    {
        (void)text;
        (void)buttons;
        (void)icon;
        (void)title;
        ++messages;
        return MsgAnswer::OK;
    }
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText) override
    {
        (void)prompt;
        (void)title;
        (void)defaultText;
        ++messages;
        return {};
    }
    std::optional<SaveFileChoice> SaveFileDialog(const SaveFileRequest& request) override
    {
        (void)request;
        ++messages;
        return std::nullopt;
    }
    void DoEvents() override {}

    int messages = 0;
};

using Writer = bool (*)(const RecordContext&, outlook::Item*);

// Must cover the same kinds as RecordKindOf: a kind known only there would have its reads listed
// but be refused by WriteItem.
Writer WriterOf(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Mail: return &WriteMailItem;
    case ItemKind::Appointment: return &WriteAppointmentItem;
    case ItemKind::Contact: return &WriteContactItem;
    case ItemKind::Task: return &WriteTaskItem;
    case ItemKind::Journal: return &WriteJournalItem;
    case ItemKind::Note: return &WriteNoteItem;
    default: return nullptr;
    }
}

}  // namespace

bool WriteMailItem(const RecordContext& context, outlook::Item* item)
{
    return WriteRecord(MailKind(), context, item);
}

bool WriteAppointmentItem(const RecordContext& context, outlook::Item* item)
{
    return WriteRecord(AppointmentKind(), context, item);
}

bool WriteContactItem(const RecordContext& context, outlook::Item* item)
{
    return WriteRecord(ContactKind(), context, item);
}

bool WriteTaskItem(const RecordContext& context, outlook::Item* item)
{
    return WriteRecord(TaskKind(), context, item);
}

bool WriteJournalItem(const RecordContext& context, outlook::Item* item)
{
    return WriteRecord(JournalKind(), context, item);
}

bool WriteNoteItem(const RecordContext& context, outlook::Item* item)
{
    return WriteRecord(NoteKind(), context, item);
}

QString AppointmentDurationText(int32_t minutes)
{
    const int32_t m = minutes;
    // Catching short lengths first also keeps 0 out of the whole-day test below, which would make
    // it "0 day"; 0 gives "0h 0m" and -5 gives "0h -5m".
    if (m < 60)
        return QStringLiteral("0h %1m").arg(m);
    // 1440 minutes are one day: 1440 gives "1 day" and 2880 gives "2 days".
    if (m % 1440 == 0) {
        const int32_t days = m / 1440;
        return QStringLiteral("%1 day").arg(days) + (days > 1 ? QStringLiteral("s") : QString());
    }
    const int32_t hours = m / 60;
    // Hours are used up to 1499 minutes, so 1470 gives "24h 30m" and not a day form.
    if (hours <= 24)
        return QStringLiteral("%1h %2m").arg(hours).arg(m - 60 * hours);
    // From 1500 minutes on the length is split into days, hours and minutes: 1500 leaves a rest of
    // 60 after one day and gives "1d 1h 0m".
    const int32_t days = m / 1440;
    const int32_t rest = m - 1440 * days;
    const int32_t restHours = rest / 60;
    return QStringLiteral("%1d %2h %3m").arg(days).arg(restHours).arg(rest - 60 * restHours);
}

QString JournalDurationText(int32_t minutes)
{
    // Checked before any formatting, so an out-of-range length yields no text at all. The largest
    // accepted value, 32767, is 546 hours (32760 minutes) and 7 minutes.
    if (minutes < std::numeric_limits<int16_t>::min() || minutes > std::numeric_limits<int16_t>::max())
        throw WriteError(QStringLiteral("The duration of %1 minutes is outside the range of a journal "
                                        "entry (-32768 to 32767 minutes).")
                             .arg(minutes));
    const int32_t g = minutes;
    if (g < 60)
        return QStringLiteral("0h %1m").arg(g);
    const int32_t hours = g / 60;
    return QStringLiteral("%1h %2m").arg(hours).arg(g - 60 * hours);
}

ExportBin::ExportBin(twf::FileWriter& file, Ui& ui, const ExportOptions& options)
    : file_(file), ui_(ui)
{
    attachments_.save = options.Att;
    attachments_.sizeLimit = AttachmentSizeLimit(options.AttSize);
    attachments_.saved = &saved_;
    attachments_.added = &added_;
}

void ExportBin::RemoveAddedFiles()
{
    for (const QString& path : std::as_const(added_))
        QFile::remove(path);
    added_.clear();
}

std::unique_ptr<RecordWriters> MakeExportBin(twf::FileWriter& file, Ui& ui, const ExportOptions& options)
{
    return std::make_unique<ExportBin>(file, ui, options);
}

SnapshotScope ExportBin::ItemReads(ItemKind kind) const
{
    const RecordKind* record = RecordKindOf(kind);
    // A kind without a table reads nothing; WriteItem refuses such a kind.
    if (!record)
        return {};
    SnapshotScope scope;
    // Built from the table that WriteRecord follows, so a plain property added to a kind is
    // included here without further change.
    for (const Field& field : record->fields) {
        if (field.encoding == Encoding::Computed)
            AddComputedReads(field.compute, attachments_.save, scope);
        else
            scope.props.push_back(field.prop);
    }
    return scope;
}

bool ExportBin::HandRecord(ItemKind kind, outlook::Item& item, HandedRecord& record)
{
    const Writer writer = WriterOf(kind);
    if (!writer)
        return false;
    record = HandedRecord{kind, {}, {}, {}};
    QBuffer device(&record.bytes);
    device.open(QIODevice::WriteOnly);
    NotingUi ui;
    AttachmentOptions attachments;
    attachments.save = attachments_.save;
    attachments.handed = &record.attachments;
    const bool written = writer(RecordContext{device, ui, attachments, &record.warnings, nullptr}, &item);
    return written && ui.messages == 0;
}

bool ExportBin::WriteHanded(ItemKind kind, const HandedRecord& record)
{
    failure_.clear();
    placed_.emplace();
    const RecordKind* described = RecordKindOf(kind);
    const auto fail = [&](const QString& why) {
        failure_ = (described ? described->errorPrefix : QString()) + why;
        ui_.MsgBox(failure_, MsgButtons::OK);
        return false;
    };
    if (!described || record.kind != kind)
        return fail(QStringLiteral("The item's record was written for a folder of another kind."));
    if (const twf::Failure failure = file_.AppendBytes(record.bytes.constData(), record.bytes.size()))
        return fail(failure->Description());
    warnings_ << record.warnings;
    attachments_.exportPath = file_.Path();
    attachments_.placed = &placed_;
    const RecordContext context{file_.Device(), ui_, attachments_, &warnings_, &failure_};
    for (const HandedAttachment& attachment : record.attachments)
        SaveAttachment(context, *HandedAttachmentCopy(attachment), attachment.fileName, attachment.mailId,
                       attachment.name);
    return true;
}

bool ExportBin::WriteItem(ItemKind kind, outlook::Item* item)
{
    failure_.clear();
    const Writer writer = WriterOf(kind);
    if (!writer) {
        failure_ = QStringLiteral("Items of the kind \"%1\" cannot be exported.").arg(ItemTypeName(kind));
        ui_.MsgBox(failure_, MsgButtons::OK);
        return false;
    }
    // The path the run's file was opened at: the export command may have just changed the
    // folder or the name.
    attachments_.exportPath = file_.Path();
    placed_.emplace();
    attachments_.placed = &placed_;
    try {
        return writer(RecordContext{file_.Device(), ui_, attachments_, &warnings_, &failure_}, item);
    } catch (const WriteError& error) {  // no open file
        failure_ = error.Description();
        ui_.MsgBox(failure_, MsgButtons::OK);
        return false;
    }
}

}  // namespace tw
