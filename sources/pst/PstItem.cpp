#include "sources/pst/PstItem.h"

#include "sources/pst/CodePages.h"
#include "sources/pst/RtfText.h"
#include "sources/shared/HtmlText.h"
#include "sources/shared/NameLinks.h"

#include <QTextCodec>
#include <cmath>
#include <limits>

namespace tw::pst {

using outlook::Error;
using outlook::Prop;

namespace {

// MAPI tags.
constexpr uint32_t kSubject = 0x0037;
constexpr uint32_t kSentRepresentingName = 0x0042;
constexpr uint32_t kSenderName = 0x0C1A;
constexpr uint32_t kClientSubmitTime = 0x0039;
constexpr uint32_t kMessageClass = 0x001A;
constexpr uint32_t kDisplayCc = 0x0E03;
constexpr uint32_t kDisplayTo = 0x0E04;
constexpr uint32_t kDeliveryTime = 0x0E06;
constexpr uint32_t kBody = 0x1000;
constexpr uint32_t kHtml = 0x1013;
constexpr uint32_t kCreationTime = 0x3007;
constexpr uint32_t kLastModificationTime = 0x3008;
// Serves three ends: the name of an attached message, the last choice for a data attachment's file
// name, and FileAs of a DistListItem.
constexpr uint32_t kDisplayName = 0x3001;
constexpr uint32_t kInternetCodePage = 0x3FDE;
constexpr uint32_t kAttachFileName = 0x3704;
constexpr uint32_t kAttachLongFileName = 0x3707;

// Named properties.
constexpr PropKey kKeywords = NamedString(kPublicStrings, "Keywords");
constexpr PropKey kContactLinks = Named(kCommonSet, 0x853A);
constexpr PropKey kCompanies = Named(kCommonSet, 0x8539);

// The kind whose properties an item of the class has; anything else is read as mail.
ItemKind KindOfClass(const QString& className)
{
    if (className == u"AppointmentItem")
        return ItemKind::Appointment;
    if (className == u"ContactItem" || className == u"DistListItem")
        return ItemKind::Contact;
    if (className == u"TaskItem")
        return ItemKind::Task;
    if (className == u"JournalItem")
        return ItemKind::Journal;
    if (className == u"NoteItem")
        return ItemKind::Note;
    return ItemKind::Mail;
}

bool StartsWithClass(const QString& value, const QString& base)
{
    // The base must be the whole value or be followed by a dot. "IPM.TaskRequest" is therefore no
    // subclass of "IPM.Task": the character at index 8 is 'R'. The size test comes first because
    // it keeps at() within the string.
    return value.compare(base, Qt::CaseInsensitive) == 0
           || (value.size() > base.size() && value.startsWith(base, Qt::CaseInsensitive)
               && value.at(base.size()) == QLatin1Char('.'));
}

QString LineEndsLf(QString text)
{
    // The pairs go first; the other way round each CR LF would turn into two line feeds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Empty values are dropped before joining so that no separator stands alone: "a", "" and "b" with
// "; " give "a; b".
QString Joined(const QStringList& values, const QString& separator)
{
    QStringList kept;
    for (const QString& value : values)
        if (!value.isEmpty())
            kept << value;
    return kept.join(separator);
}

// --- attachments ---


QString MessageBody(MapiMessage& message);
// Both are declared ahead because the attachment code needs them, while their definitions come
// after the attachment classes.
QString MessageSubject(MapiMessage& message);

// An attached Outlook item is saved the way Outlook saves an item as text: a few header lines,
// an empty line, then the body.
QByteArray ItemAsText(MapiMessage& message, const QTimeZone& zone)
{
    MapiProps& props = message.Props();
    QString text;
    // A header with an empty value is left out altogether, so a message without Cc recipients gets
    // no Cc line.
    const auto line = [&text](const char* label, const QString& value) {
        if (!value.isEmpty())
            text += QLatin1String(label) + QLatin1String(":\t") + value + QLatin1Char('\n');
    };
    line("From", props.String(Tag(kSenderName)).value_or(props.String(Tag(kSentRepresentingName)).value_or(QString())));
    const std::optional<uint64_t> sent = props.FileTime(Tag(kClientSubmitTime));
    if (sent) {
        // A stored time can still mean "none": LocalTime gives NoDate() for 0 or for a year from
        // 4500 on, and then no Sent line is written.
        const QDateTime when = LocalTime(*sent, zone);
        if (when != outlook::NoDate())
            line("Sent", when.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    }
    line("To", props.String(Tag(kDisplayTo)).value_or(QString()));
    line("Cc", props.String(Tag(kDisplayCc)).value_or(QString()));
    line("Subject", MessageSubject(message));
    // Each header already ends in a line feed, so this one makes the empty line before the body.
    text += QLatin1Char('\n') + MessageBody(message);
    return text.toUtf8();
}

// One attachment, whose kind decides in each method what happens: data is passed on as stored, an
// attached message is rendered as text, and a reference yields nothing. The context is copied, so
// the object does not rely on the list it came from for it.
class PstAttachment final : public outlook::Attachment {
public:
    PstAttachment(std::unique_ptr<MapiAttachment> attachment, const ItemContext& context)
        : attachment_(std::move(attachment)), context_(context)
    {
    }

    // A reference to a file elsewhere has no content here: no name, so it is passed over.
    QString FileName() override
    {
        MapiProps& props = attachment_->Props();
        switch (attachment_->AttachKind()) {
        case MapiAttachment::Kind::Reference:
            return {};
        case MapiAttachment::Kind::Message: {
            // The embedded message is opened only when the display name is empty. The ".txt"
            // matches what SaveAsFile writes for this kind; with neither a display name nor a
            // subject the result is "message.txt".
            QString name = props.String(Tag(kDisplayName)).value_or(QString());
            if (name.isEmpty())
                name = MessageSubject(*attachment_->AttachedMessage());
            return (name.isEmpty() ? QStringLiteral("message") : name) + QLatin1String(".txt");
        }
        case MapiAttachment::Kind::Data:
            break;
        }
        // The long name is preferred to the short one, and the display name comes last.
        for (uint32_t tag : {kAttachLongFileName, kAttachFileName, kDisplayName}) {
            const QString name = props.String(Tag(tag)).value_or(QString());
            if (!name.isEmpty())
                return name;
        }
        // A data attachment must not end up without a name, since an empty name is how a reference
        // is marked.
        return QStringLiteral("attachment");
    }

    void SaveAsFile(QIODevice& target) override
    {
        switch (attachment_->AttachKind()) {
        case MapiAttachment::Kind::Data:
            attachment_->CopyData(target);
            return;
        case MapiAttachment::Kind::Message: {
            const QByteArray text = ItemAsText(*attachment_->AttachedMessage(), context_.zone);
            // write() returns -1 on failure and may also take fewer bytes than offered; either way
            // the file would be incomplete, so anything but the full size throws.
            if (target.write(text) != text.size())
                throw Error(QStringLiteral("The attachment could not be written: %1").arg(target.errorString()));
            return;
        }
        case MapiAttachment::Kind::Reference:
            return;
        }
    }

    // Only a data attachment's content is known before it is written.
    std::optional<qint64> Size() override
    {
        if (attachment_->AttachKind() == MapiAttachment::Kind::Data)
            return attachment_->DataSize();
        // The size of an attached message depends on the text that SaveAsFile builds, so it is
        // left unknown here rather than rendering the message twice.
        return std::nullopt;
    }

private:
    std::unique_ptr<MapiAttachment> attachment_;
    ItemContext context_;
};

// The attachments of one message, numbered from 1 as in Outlook. Holding a share of the message
// keeps it alive after the item that gave out this list is gone.
class PstAttachments final : public outlook::Attachments {
public:
    PstAttachments(std::shared_ptr<MapiMessage> message, ItemContext context)
        : message_(std::move(message)), context_(std::move(context))
    {
    }
    int32_t Count() override { return message_->AttachmentCount(); }
    std::unique_ptr<outlook::Attachment> Item(int32_t index) override
    {
        if (index < 1 || index > Count())
            throw Error(QStringLiteral("The item has no attachment %1 (%2).").arg(index).arg(context_.path));
        // The caller counts from 1 and the message from 0; the range check above makes sure the
        // result is never negative.
        return std::make_unique<PstAttachment>(message_->Attachment(index - 1), context_);
    }

private:
    std::shared_ptr<MapiMessage> message_;
    ItemContext context_;
};

QString MessageSubject(MapiMessage& message)
{
    return CleanSubject(message.Props().String(Tag(kSubject)).value_or(QString()));
}

// The plain-text body; else the HTML body, else the RTF body, turned into text.
QString MessageBody(MapiMessage& message)
{
    MapiProps& props = message.Props();
    // An empty plain body counts as missing, so the HTML or RTF body still gets its turn.
    const QString plain = props.String(Tag(kBody)).value_or(QString());
    if (!plain.isEmpty())
        return LineEndsLf(plain);
    // The HTML property is tried as text first, which needs no decoding here, and then as raw
    // bytes, which do.
    if (const std::optional<QString> html = props.String(Tag(kHtml)); html && !html->isEmpty())
        return outlook::HtmlToText(*html);
    if (const std::optional<QByteArray> html = props.Binary(Tag(kHtml)); html && !html->isEmpty()) {
        // A missing code page is passed as 0. The codec may come back null, which the next line
        // replaces with windows-1252.
        QTextCodec* declared = CodecForCodePage(props.Integer(Tag(kInternetCodePage)).value_or(0));
        // codecForHtml looks for a charset in the HTML itself and falls back on its second
        // argument. The order is thus the HTML's own declaration, the message's code page, then
        // windows-1252.
        QTextCodec* codec = QTextCodec::codecForHtml(*html, declared ? declared : QTextCodec::codecForName("windows-1252"));
        return outlook::HtmlToText(codec->toUnicode(*html));
    }
    if (const std::optional<QByteArray> rtf = message.RtfBody())
        return LineEndsLf(RtfToText(*rtf));
    return {};
}

// --- the item ---

class PstItem final : public outlook::Item {
public:
    PstItem(std::unique_ptr<MapiMessage> message, ItemContext context)
        : message_(std::move(message)), context_(std::move(context))
    {
        className_ = ItemClassName(Props().String(Tag(kMessageClass)).value_or(QString()));
        kind_ = KindOfClass(className_);
    }

    QString ClassName() override { return className_; }

    QString Text(Prop prop) override
    {
        switch (prop) {
        case Prop::Subject:
            return Subject();
        case Prop::Body:
            return MessageBody(*message_);
        case Prop::EntryID:
            return context_.entryId;
        case Prop::Categories:
            return Joined(Props().Strings(kKeywords).value_or(QStringList()), QStringLiteral(", "));
        default:
            break;
        }
        switch (kind_) {
        case ItemKind::Mail:
            return MailText(prop);
        case ItemKind::Appointment:
            return AppointmentText(prop);
        case ItemKind::Contact:
            return ContactText(prop);
        case ItemKind::Journal:
            return JournalText(prop);
        case ItemKind::Task:
        case ItemKind::Note:
        case ItemKind::Post:
            break;
        }
        Absent(prop);
    }

    QDateTime Date(Prop prop) override
    {
        switch (prop) {
        case Prop::CreationTime:
            return Time(Tag(kCreationTime));
        case Prop::LastModificationTime:
            return Time(Tag(kLastModificationTime));
        default:
            break;
        }
        switch (kind_) {
        case ItemKind::Mail:
            if (prop == Prop::ReceivedTime)
                return Time(Tag(kDeliveryTime));
            break;
        case ItemKind::Appointment:
            if (prop == Prop::Start)
                return Time(Named(kAppointmentSet, 0x820D));
            if (prop == Prop::End)
                return Time(Named(kAppointmentSet, 0x820E));
            if (prop == Prop::PatternEndDate)
                return PatternEndDate();
            break;
        case ItemKind::Contact:
            if (prop == Prop::Birthday) {
                if (const auto local = Props().FileTime(Named(kAddressSet, 0x80DE)))
                    return FloatingTime(*local, context_.zone);
                return Time(Tag(0x3A42));
            }
            break;
        case ItemKind::Task:
            if (prop == Prop::DueDate)
                return Floating(Named(kTaskSet, 0x8105));
            if (prop == Prop::StartDate)
                return Floating(Named(kTaskSet, 0x8104));
            if (prop == Prop::DateCompleted)
                return Floating(Named(kTaskSet, 0x810F));
            break;
        case ItemKind::Journal:
            if (prop == Prop::Start)
                return Time(Named(kLogSet, 0x8706));
            if (prop == Prop::End)
                return Time(Named(kLogSet, 0x8708));
            break;
        case ItemKind::Note:
        case ItemKind::Post:
            break;
        }
        Absent(prop);
    }

    int32_t Number(Prop prop) override
    {
        switch (kind_) {
        case ItemKind::Appointment:
            if (prop == Prop::Duration)
                return AppointmentDuration();
            if (prop == Prop::BusyStatus)  // Outlook's default for an appointment: busy
                return Int32(Props().Integer(Named(kAppointmentSet, 0x8205)).value_or(2));
            break;
        case ItemKind::Task:
            if (prop == Prop::Status)
                return Int32(Props().Integer(Named(kTaskSet, 0x8101)).value_or(0));
            if (prop == Prop::TotalWork)
                return Int32(Props().Integer(Named(kTaskSet, 0x8111)).value_or(0));
            if (prop == Prop::PercentComplete)
                return PercentComplete();
            break;
        case ItemKind::Journal:
            if (prop == Prop::Duration)
                return Int32(Props().Integer(Named(kLogSet, 0x8707)).value_or(0));
            break;
        default:
            break;
        }
        Absent(prop);
    }

    bool Flag(Prop prop) override
    {
        if (kind_ == ItemKind::Appointment && prop == Prop::AllDayEvent)
            return Props().Integer(Named(kAppointmentSet, 0x8215)).value_or(0) != 0;
        if (kind_ == ItemKind::Appointment && prop == Prop::IsRecurring)
            return Props().Integer(Named(kAppointmentSet, 0x8223)).value_or(0) != 0;
        if (kind_ == ItemKind::Task && prop == Prop::Complete) {
            if (const auto complete = Props().Integer(Named(kTaskSet, 0x811C)))
                return *complete != 0;
            return Number(Prop::Status) == 2;
        }
        Absent(prop);
    }

    std::unique_ptr<outlook::Attachments> GetAttachments() override
    {
        // Passes a share of the message, not a copy, so the list and the item read the same open
        // message.
        return std::make_unique<PstAttachments>(message_, context_);
    }

    std::unique_ptr<outlook::Links> GetLinks() override
    {
        return outlook::MakeNameLinks(Props().Strings(kContactLinks).value_or(QStringList()));
    }

private:
    MapiProps& Props() { return message_->Props(); }

    // Being noreturn, this lets the getters end in it, or call it from a default branch, without
    // returning a value.
    [[noreturn]] void Absent(Prop prop) const
    {
        throw Error(QStringLiteral("The property %1 is not available on a %2 (%3).")
                        .arg(outlook::PropName(prop), className_, context_.path));
    }

    static int32_t Int32(int64_t value)
    {
        // Values out of range stop at the limit: 3000000000 becomes 2147483647, where a bare cast
        // would typically wrap to a negative number.
        return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    }

    // Makes a missing property and an empty one look alike, which the fallbacks built on isEmpty()
    // rely on.
    QString Str(const PropKey& key) { return Props().String(key).value_or(QString()); }

    // For properties that hold a moment in UTC; Floating() below is for those that hold a clock
    // reading without a zone. Picking the wrong one shifts the value by the zone's offset.
    QDateTime Time(const PropKey& key)
    {
        const std::optional<uint64_t> value = Props().FileTime(key);
        return value ? LocalTime(*value, context_.zone) : outlook::NoDate();
    }

    QDateTime Floating(const PropKey& key)
    {
        const std::optional<uint64_t> value = Props().FileTime(key);
        return value ? FloatingTime(*value, context_.zone) : outlook::NoDate();
    }

    // A sticky note's subject is its first line, as Outlook derives it.
    QString Subject()
    {
        const QString subject = MessageSubject(*message_);
        if (kind_ != ItemKind::Note || !subject.isEmpty())
            return subject;
        const QString body = MessageBody(*message_);
        return body.left(body.indexOf(QLatin1Char('\n'))).trimmed();
    }

    // The display list Outlook keeps, else the names of the recipients of that type.
    QString Recipients(uint32_t displayTag, int type)
    {
        // A stored list is returned as it is, even if empty; the recipients are walked only when
        // the property is missing.
        if (const auto display = Props().String(Tag(displayTag)))
            return *display;
        QStringList names;
        for (const Recipient& recipient : message_->Recipients())
            if (recipient.type == type)
                names << recipient.name;
        return Joined(names, QStringLiteral("; "));
    }

    QString MailText(Prop prop)
    {
        switch (prop) {
        case Prop::SenderName: {
            const QString sender = Str(Tag(kSenderName));
            // An empty sender name counts as missing here, so the representing name steps in for
            // both cases.
            return sender.isEmpty() ? Str(Tag(kSentRepresentingName)) : sender;
        }
        case Prop::To:
            return Recipients(kDisplayTo, 1);
        case Prop::CC:
            return Recipients(kDisplayCc, 2);
        default:
            Absent(prop);
        }
    }

    QString AppointmentText(Prop prop)
    {
        switch (prop) {
        case Prop::Location:
            return Str(Named(kAppointmentSet, 0x8208));
        case Prop::RequiredAttendees:
            // A meeting's attendees are kept as mail recipients: the required ones in the To list
            // (type 1), the optional ones in the Cc list (type 2).
            return Recipients(kDisplayTo, 1);
        case Prop::OptionalAttendees:
            return Recipients(kDisplayCc, 2);
        default:
            Absent(prop);
        }
    }

    QString JournalText(Prop prop)
    {
        switch (prop) {
        case Prop::Type:
            return Str(Named(kLogSet, 0x8700));
        case Prop::Companies:
            return Joined(Props().Strings(kCompanies).value_or(QStringList()), QStringLiteral("; "));
        default:
            Absent(prop);
        }
    }

    QString ContactText(Prop prop)
    {
        switch (prop) {
        case Prop::FileAs: {
            const QString fileAs = Str(Named(kAddressSet, 0x8005));
            // Only a DistListItem falls back on the display name; a contact with an empty FileAs
            // keeps it empty.
            return fileAs.isEmpty() && className_ == u"DistListItem" ? Str(Tag(kDisplayName)) : fileAs;
        }
        case Prop::HomeTelephoneNumber: return Str(Tag(0x3A09));
        case Prop::MobileTelephoneNumber: return Str(Tag(0x3A1C));
        case Prop::BusinessTelephoneNumber: return Str(Tag(0x3A08));
        case Prop::LastName: return Str(Tag(0x3A11));
        case Prop::MiddleName: return Str(Tag(0x3A44));
        case Prop::FirstName: return Str(Tag(0x3A06));
        case Prop::Initials: return Str(Tag(0x3A0A));
        case Prop::HomeFaxNumber: return Str(Tag(0x3A25));
        case Prop::HomeAddressStreet: return Str(Tag(0x3A5D));
        case Prop::HomeAddressPostalCode: return Str(Tag(0x3A5B));
        case Prop::HomeAddressCity: return Str(Tag(0x3A59));
        case Prop::HomeAddressState: return Str(Tag(0x3A5C));
        case Prop::HomeAddressCountry: return Str(Tag(0x3A5A));
        case Prop::PersonalHomePage: return Str(Tag(0x3A50));
        case Prop::Email1Address: return Str(Named(kAddressSet, 0x8083));
        case Prop::Email2Address: return Str(Named(kAddressSet, 0x8093));
        case Prop::CompanyName: return Str(Tag(0x3A16));
        case Prop::Department: return Str(Tag(0x3A18));
        case Prop::BusinessFaxNumber: return Str(Tag(0x3A24));
        // In each of these calls the first number is the named property to prefer and the second
        // the plain tag to fall back on.
        case Prop::BusinessAddressStreet: return WorkAddress(0x8045, 0x3A29);
        case Prop::BusinessAddressCity: return WorkAddress(0x8046, 0x3A27);
        case Prop::BusinessAddressState: return WorkAddress(0x8047, 0x3A28);
        case Prop::BusinessAddressPostalCode: return WorkAddress(0x8048, 0x3A2A);
        case Prop::BusinessAddressCountry: return WorkAddress(0x8049, 0x3A26);
        case Prop::BusinessAddressPostOfficeBox: return WorkAddress(0x804A, 0x3A2B);
        case Prop::BusinessHomePage: return Str(Tag(0x3A51));
        default:
            Absent(prop);
        }
    }

    // The work address Outlook shows, else the one kept in the plain address fields.
    QString WorkAddress(uint32_t named, uint32_t tag)
    {
        // The choice is made field by field, so one address may take its street from one source
        // and its city from the other.
        const QString value = Str(Named(kAddressSet, named));
        return value.isEmpty() ? Str(Tag(tag)) : value;
    }

    int32_t AppointmentDuration()
    {
        // Stored minutes win over the computed length.
        if (const auto minutes = Props().Integer(Named(kAppointmentSet, 0x8213)))
            return Int32(*minutes);
        const QDateTime start = Date(Prop::Start);
        const QDateTime end = Date(Prop::End);
        // NoDate() must not enter the subtraction below, as the difference would be meaningless.
        if (start == outlook::NoDate() || end == outlook::NoDate())
            return 0;
        // Whole minutes, with leftover seconds dropped: 09:00 to 10:30 is 5400 seconds, which
        // gives 90.
        return Int32(start.secsTo(end) / 60);
    }

    // The end of a series' last occurrence: its last day (PidLidClipEnd, the day's start as
    // PidLidClipStart gives the first day's) plus as much as the first occurrence ends after the
    // start of its day. A series without end (Outlook keeps 4500-08-31) or that cannot say gives
    // NoDate(), so it counts as reaching any period; a single appointment gives its End.
    QDateTime PatternEndDate()
    {
        if (!Flag(Prop::IsRecurring))
            return Date(Prop::End);
        const std::optional<uint64_t> firstDay = Props().FileTime(Named(kAppointmentSet, 0x8235));
        const std::optional<uint64_t> lastDay = Props().FileTime(Named(kAppointmentSet, 0x8236));
        const std::optional<uint64_t> firstEnd = Props().FileTime(Named(kAppointmentSet, 0x820E));
        if (!firstDay || !lastDay || !firstEnd)
            return outlook::NoDate();
        // If the first occurrence ends at 10:30, this is 10.5 hours, or 378000000000 steps of 100
        // ns, to be added to the last day's start. The comparison keeps the unsigned subtraction
        // from wrapping when the end does not lie after the day's start.
        const uint64_t intoDay = *firstEnd > *firstDay ? *firstEnd - *firstDay : 0;
        // Tested before adding, since an unsigned sum past the limit would wrap round to a small,
        // believable date.
        if (*lastDay > std::numeric_limits<uint64_t>::max() - intoDay)
            return outlook::NoDate();
        // The far-off day that marks an endless series needs no case of its own: LocalTime turns
        // any year from 4500 on into NoDate().
        return LocalTime(*lastDay + intoDay, context_.zone);
    }

    int32_t PercentComplete()
    {
        const double fraction = Props().Real(Named(kTaskSet, 0x8102)).value_or(0.0);
        // Must come before the clamp, which lets NaN through, and lround has no defined result for
        // NaN.
        if (!std::isfinite(fraction))
            return 0;
        // The stored value is a fraction from 0 to 1. Rounding matters because 0.29 * 100.0 falls
        // just short of 29 in a double and a plain cast would give 28. A stored 1.5 gives 100.
        return static_cast<int32_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0));
    }

    std::shared_ptr<MapiMessage> message_;  // shared with the attachments taken from it
    ItemContext context_;
    QString className_;
    ItemKind kind_ = ItemKind::Mail;
};

}  // namespace

ItemKind FolderKind(const QString& containerClass)
{
    static const struct {
        const char* base;
        ItemKind kind;
    } kKinds[] = {
        {"IPF.Note", ItemKind::Mail},         {"IPF.Appointment", ItemKind::Appointment},
        {"IPF.Contact", ItemKind::Contact},   {"IPF.Task", ItemKind::Task},
        {"IPF.Journal", ItemKind::Journal},   {"IPF.StickyNote", ItemKind::Note},
        {"IPF.Post", ItemKind::Post},
    };
    // No base in the table is a dotted parent of another, so at most one entry matches and their
    // order is free.
    for (const auto& entry : kKinds)
        if (StartsWithClass(containerClass, QLatin1String(entry.base)))
            return entry.kind;
    return ItemKind::Mail;
}

QString ItemClassName(const QString& messageClass)
{
    // The names on the right are compared literally in FamilyOf and ContactText, so a new spelling
    // here must be carried over there, or the item is treated as mail. The first match wins: an
    // entry for a subclass of a listed base would have to stand before that base.
    static const struct {
        const char* base;
        const char* name;
    } kClasses[] = {
        {"IPM.Note", "MailItem"},
        {"IPM.Schedule.Meeting", "MeetingItem"},
        {"IPM.Appointment", "AppointmentItem"},
        {"IPM.Contact", "ContactItem"},
        {"IPM.DistList", "DistListItem"},
        {"IPM.Task", "TaskItem"},
        {"IPM.TaskRequest", "TaskRequestItem"},
        {"IPM.Activity", "JournalItem"},
        {"IPM.StickyNote", "NoteItem"},
        {"IPM.Post", "PostItem"},
        {"IPM.Document", "DocumentItem"},
        {"IPM.Sharing", "SharingItem"},
    };
    // Report classes put "REPORT." in front of the class of the message they concern, as in
    // "REPORT.IPM.Note.NDR". No base in the table matches that, and without this test they would
    // end as MailItem.
    if (messageClass.startsWith(QLatin1String("REPORT."), Qt::CaseInsensitive))
        return QStringLiteral("ReportItem");
    for (const auto& entry : kClasses)
        if (StartsWithClass(messageClass, QLatin1String(entry.base)))
            return QLatin1String(entry.name);
    return QStringLiteral("MailItem");
}

QDateTime LocalTime(uint64_t fileTime, const QTimeZone& zone)
{
    // 100 ns steps from 1601 to 1970.
    constexpr uint64_t kEpochSteps = 116444736000000000ULL;
    if (fileTime == 0)
        return outlook::NoDate();
    // Both values are cut to milliseconds and made signed before subtracting, so times before 1970
    // come out negative instead of wrapping. For example, 116444736010000000 gives 11644473601000
    // - 11644473600000 = 1000, one second after the epoch.
    const qint64 msecs = (static_cast<qint64>(fileTime / 10000)) - static_cast<qint64>(kEpochSteps / 10000);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    // The year is tested in UTC, before the zone is applied, so whether a date counts as "none"
    // does not depend on the zone.
    if (!utc.isValid() || utc.date().year() >= 4500)
        return outlook::NoDate();
    // An invalid zone means the system's local time; FloatingTime follows the same rule.
    return zone.isValid() ? utc.toTimeZone(zone) : utc.toLocalTime();
}

QDateTime FloatingTime(uint64_t fileTime, const QTimeZone& zone)
{
    // Reading the value as UTC yields the clock fields exactly as stored; the same date and time
    // are then given the target zone without shifting. A stored 5 March 00:00 stays 00:00 in a
    // zone one hour ahead, where LocalTime would give 01:00.
    const QDateTime asUtc = LocalTime(fileTime, QTimeZone::utc());
    // Returned untouched, because callers recognise a missing date by comparing with NoDate().
    if (asUtc == outlook::NoDate())
        return asUtc;
    return zone.isValid() ? QDateTime(asUtc.date(), asUtc.time(), zone) : QDateTime(asUtc.date(), asUtc.time());
}

// Only the two marker characters go; the prefix itself stays, so U+0001, U+0005 and "RE: Plan"
// give "RE: Plan". A subject of one character is returned as it is, even if that is U+0001.
QString CleanSubject(const QString& subject)
{
    // A subject may begin with U+0001 and one character giving the length of its prefix ("RE: ").
    if (subject.size() >= 2 && subject.at(0) == QChar(0x0001))
        return subject.mid(2);
    return subject;
}

// Takes over the message, which must not be null: the constructor reads its class at once.
std::unique_ptr<outlook::Item> MakeItem(std::unique_ptr<MapiMessage> message, ItemContext context)
{
    return std::make_unique<PstItem>(std::move(message), std::move(context));
}

}  // namespace tw::pst
