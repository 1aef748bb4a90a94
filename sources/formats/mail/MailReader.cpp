#include "sources/formats/mail/MailReader.h"

#include "common/Ansi.h"
#include "sources/formats/Guards.h"
#include "sources/formats/mail/MailAttachments.h"
#include "sources/shared/HtmlText.h"

#include <KCodecs/KCodecs>
#include <KMime/HeaderParsing>
#include <KMime/Message>
#include <KMime/Util>
#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace tw::pimdir {

using outlook::Error;
using outlook::Prop;

namespace {

// A message whose end also holds the lock.
MessagePtr NewMessage()
{
    return MessagePtr(new KMime::Message, [](KMime::Message* msg) {
        const std::lock_guard<std::recursive_mutex> lock(KMimeLock());
        delete msg;
    });
}

QString MailboxName(const KMime::Types::Mailbox& mailbox)
{
    const QString name = mailbox.name();
    return name.isEmpty() ? QString::fromUtf8(mailbox.address()) : name;
}

// Raw 8-bit text of a header, which mail programs now send as UTF-8 (RFC 6532): UTF-8 where the
// bytes are valid UTF-8, else in the charset the mail declares, else Windows-1252.
QString EightBitHeaderText(const QByteArray& raw, KMime::Message& msg)
{
    QTextCodec::ConverterState state;
    const QString text =
        QTextCodec::codecForName("UTF-8")->toUnicode(raw.constData(), static_cast<int>(raw.size()), &state);
    if (state.invalidChars == 0)
        return text;
    const auto* type = msg.contentType(false);
    const QByteArray charset = type != nullptr ? type->charset() : QByteArray();
    if (QTextCodec* codec = charset.isEmpty() ? nullptr : QTextCodec::codecForName(charset);
        codec && codec->mibEnum() != 106)
        return codec->toUnicode(raw);
    return FromAnsi(raw);
}

// The mailboxes of an address header. The parser takes raw 8-bit bytes in a name one by one
// as Latin-1 (a UTF-8 "ø" comes out "Ã¸"), so a header that has such bytes is read again from
// its text decoded as above; its encoded words stay as they are. `head` is the mail's header
// block when it has 8-bit bytes, else empty.
template <typename Header>
auto MailboxesOf(Header* header, KMime::Message& msg, const QByteArray& head)
{
    using Mailboxes = decltype(header->mailboxes());
    if (header == nullptr)
        return Mailboxes();
    if (!head.isEmpty()) {
        const QByteArray raw = KMime::unfoldHeader(KMime::extractHeader(head, header->type()));
        if (HasEightBitBytes(raw)) {
            Header reread;
            reread.fromUnicodeString(EightBitHeaderText(raw, msg), "utf-8");
            return reread.mailboxes();
        }
    }
    return header->mailboxes();
}

// The mail's header block when raw 8-bit bytes are in it, else empty.
QByteArray EightBitHead(KMime::Message& msg)
{
    const QByteArray head = msg.head();
    return HasEightBitBytes(head) ? head : QByteArray();
}

template <typename Header>
QString DisplayNames(Header* header, KMime::Message& msg, const QByteArray& head)
{
    QStringList names;
    const auto mailboxes = MailboxesOf(header, msg, head);
    for (const auto& mailbox : mailboxes)
        names << MailboxName(mailbox);
    return JoinNames(names);
}

QString SenderName(KMime::Message& msg, const QByteArray& head)
{
    const auto mailboxes = MailboxesOf(msg.from(false), msg, head);
    return mailboxes.isEmpty() ? QString() : MailboxName(mailboxes.constFirst());
}

QDateTime SentTime(KMime::Message& msg)
{
    const auto* date = msg.date(false);
    return date != nullptr ? date->dateTime() : QDateTime();
}

// The date at the start of a field's text, as the Date field reads it.
QDateTime DateOfText(const QByteArray& text)
{
    const char* cursor = text.constData();
    QDateTime result;
    if (!KMime::HeaderParsing::parseDateTime(cursor, text.constData() + text.size(), result))
        return {};
    return result;
}

// The date after the last semicolon of a Received field's text: when the mail passed that hop.
QDateTime DateOfReceived(const QByteArray& text)
{
    const qsizetype semicolon = text.lastIndexOf(';');
    if (semicolon < 0)
        return {};
    return DateOfText(text.mid(semicolon + 1).trimmed());
}

// The time of the topmost Received header: when the mail reached this mailbox.
QDateTime ArrivalTime(KMime::Message& msg)
{
    const auto* received = msg.headerByType("Received");
    return received != nullptr ? DateOfReceived(received->as7BitString(false)) : QDateTime();
}

QDateTime FirstValid(std::initializer_list<QDateTime> dates)
{
    for (const QDateTime& date : dates) {
        if (date.isValid())
            return date;
    }
    return outlook::NoDate();
}

bool IsSchedulingMethod(const QByteArray& method)
{
    static const char* const methods[] = {"REQUEST", "REPLY", "CANCEL", "COUNTER", "DECLINECOUNTER", "ADD"};
    const QByteArray upper = method.trimmed().toUpper();
    for (const char* known : methods) {
        if (upper == known)
            return true;
    }
    return false;
}

// The METHOD line of an iCalendar body.
QByteArray MethodLine(const QByteArray& body)
{
    const QByteArray upper = body.left(64 * 1024).toUpper();
    const qsizetype at = upper.indexOf("\nMETHOD:");
    if (at < 0)
        return upper.startsWith("METHOD:") ? upper.mid(7, upper.indexOf('\n') - 7) : QByteArray();
    const qsizetype end = upper.indexOf('\n', at + 1);
    return upper.mid(at + 8, end < 0 ? -1 : end - at - 8);
}

// An iTIP message (invitation, answer, cancellation) in a text/calendar part of the mail itself;
// one inside an attached mail does not count.
bool CarriesSchedulingMessage(KMime::Content* content)
{
    if (content->bodyIsMessage())
        return false;
    const auto* type = content->contentType(false);
    if (type != nullptr && type->mimeType() == "text/calendar") {
        const QString method = type->parameter(QStringLiteral("method"));
        return IsSchedulingMethod(method.isEmpty() ? MethodLine(content->decodedContent()) : method.toLatin1());
    }
    const auto children = content->contents();
    for (KMime::Content* child : children) {
        if (CarriesSchedulingMessage(child))
            return true;
    }
    return false;
}

// The class of a mail that is neither a report nor a scheduling message.
QString PlainMailClass()
{
    return QStringLiteral("MailItem");
}

QString MailClassName(KMime::Message& msg)
{
    const auto* type = msg.contentType(false);
    if (type != nullptr && type->mimeType() == "multipart/report")
        return QStringLiteral("ReportItem");
    if (CarriesSchedulingMessage(&msg))
        return QStringLiteral("MeetingItem");
    return PlainMailClass();
}

bool HasCharset(KMime::Content* part)
{
    const auto* type = part->contentType(false);
    return type != nullptr && !type->parameter(QStringLiteral("charset")).isEmpty();
}

// A part's text by its declared charset; text that declares none is UTF-8 when it is valid
// UTF-8, else Windows-1252 (what such mail was written in), never "?" for every accented letter.
QString PartText(KMime::Content* part)
{
    if (HasCharset(part))
        return part->decodedText();
    QString text = DecodeUtf8OrAnsi(part->decodedContent());
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

struct BodyPart {
    KMime::Content* part = nullptr;
    bool html = false;
};

// The part a mail program shows as the mail's text: in a mixed (or signed, or report) group
// the first part that holds text; in an alternative group its plain-text part, else its HTML
// one; in a related group its root part (the "start" parameter, else the first), which is
// where HTML newsletters keep their text beside their pictures.
BodyPart FindBody(KMime::Content* content, int depth = 0)
{
    if (depth > kMaxMimeDepth || content->bodyIsMessage())
        return {};
    const auto* type = content->contentType(false);
    if (type == nullptr || !type->isMultipart()) {
        if (IsAttachedPart(content))
            return {};
        if (type == nullptr || type->isEmpty() || type->isPlainText())
            return {content, false};
        if (type->isHTMLText())
            return {content, true};
        return {};
    }
    const auto parts = content->contents();
    if (parts.isEmpty())
        return {};
    if (type->isSubtype("alternative")) {
        BodyPart html;
        for (KMime::Content* part : parts) {
            const BodyPart found = FindBody(part, depth + 1);
            if (found.part != nullptr && !found.html)
                return found;
            if (found.part != nullptr && html.part == nullptr)
                html = found;
        }
        return html;
    }
    if (type->isSubtype("related")) {
        const QByteArray start = type->parameter(QStringLiteral("start")).toLatin1();
        for (KMime::Content* part : parts) {
            const auto* id = part->header<KMime::Headers::ContentID>();
            if (!start.isEmpty() && id != nullptr && "<" + id->identifier() + ">" == start)
                return FindBody(part, depth + 1);
        }
        return FindBody(parts.constFirst(), depth + 1);
    }
    for (KMime::Content* part : parts) {
        const BodyPart found = FindBody(part, depth + 1);
        if (found.part != nullptr)
            return found;
    }
    return {};
}

QString BodyText(KMime::Message& msg, QStringList& notes)
{
    if (IsSingleAttachment(msg))
        return {};
    const BodyPart body = FindBody(&msg);
    if (body.part == nullptr)
        return {};
    if (!body.html)
        return PartText(body.part);
    bool cut = false;
    QString text = outlook::HtmlToText(PartText(body.part), &cut);
    if (cut)
        notes << HtmlLimitsNote();
    return text;
}

// The attachments are found when the mail is read; the parsed message is kept only for a mail
// that has some, to save them from.
class MailFileItem final : public FileItem {
public:
    MailFileItem(QString className, const ItemSource& source, MessagePtr msg, std::vector<AttachmentPart> parts)
        : FileItem(std::move(className), source), msg_(parts.empty() ? nullptr : std::move(msg)), parts_(std::move(parts))
    {
    }
    std::unique_ptr<outlook::Attachments> GetAttachments() override
    {
        return MailAttachmentsOf(msg_, parts_, Source().path);
    }

private:
    MessagePtr msg_;
    std::vector<AttachmentPart> parts_;
};

// KMime looks for uuencoded and yEnc content in every text body with regular expressions it
// builds afresh each time, most of the cost of reading a plain mail. A body without their start
// lines ("begin ", "=ybegin ") holds no such content: its header is then parsed under a neutral
// type and the real type set back afterwards, which gives the same message at a fraction of the
// cost. Multipart mail is parsed as it is.
constexpr char kHiddenType[] = "X-Tw-Hidden-Ty:";  // as long as "Content-Type:"

// Where the Content-Type header's name starts in a header block, or -1.
qsizetype ContentTypeAt(const QByteArray& head)
{
    const QByteArray lower = head.toLower();
    if (lower.startsWith("content-type:"))
        return 0;
    const qsizetype at = lower.indexOf("\ncontent-type:");
    return at < 0 ? -1 : at + 1;
}

// What the parser is given of a mail's text, its type hidden where it may be (above). Worked out
// before the parser is held: copying and searching the text needs no lock, and the parser is
// what the reading threads wait for.
void PrepareParserInput(PreparedMail& mail)
{
    const qsizetype split = FindBytes(mail.text, "\n\n");
    if (split <= 0)
        return;
    QByteArray head = mail.text.left(split + 1);
    const QByteArray type = KMime::unfoldHeader(KMime::extractHeader(head, "Content-Type")).trimmed();
    const bool plain = type.isEmpty() || type.toLower().startsWith("text/");
    if (!plain || FindBytes(mail.text, "begin ", split) >= 0)
        return;
    const qsizetype at = ContentTypeAt(head);
    if (at >= 0)
        head.replace(at, 13, kHiddenType);
    QByteArray given = "Content-Type: application/octet-stream\n" + head + mail.text.mid(split + 1);
    mail.text = std::move(given);
    mail.hiddenType = true;
    mail.type = type;
}

// The caller holds the lock.
MessagePtr ParseMessage(const PreparedMail& mail)
{
    MessagePtr msg = NewMessage();
    msg->setContent(mail.text);
    msg->parse();
    if (mail.hiddenType) {
        msg->removeHeader("X-Tw-Hidden-Ty");
        if (mail.type.isEmpty())
            msg->removeHeader<KMime::Headers::ContentType>();
        else
            msg->contentType()->from7BitString(mail.type);
    }
    return msg;
}

// What the parser is given of a mail: its lines ending in LF, and of a mail whose parts nest
// past the limit only the header, which is what can be read safely (and a note that says so).
QByteArray ParseableText(const QByteArray& data, QStringList& notes)
{
    QByteArray text = NormaliseLineEnds(data);
    if (!WithinMimeLimits(MeasureMime(text))) {
        text = MailHeaderBlock(text);
        notes << MimeLimitsNote();
    }
    return text;
}

// The item with the class and dates; the caller adds the rest.
std::unique_ptr<MailFileItem> DatedMail(QString className, const MailDates& dates, const ItemSource& source,
                                        MessagePtr msg = {}, std::vector<AttachmentPart> parts = {})
{
    auto item = std::make_unique<MailFileItem>(std::move(className), source, std::move(msg), std::move(parts));
    item->Set(Prop::CreationTime, FirstValid({dates.sent, dates.arrived, source.modified}));
    item->Set(Prop::ReceivedTime, FirstValid({dates.arrived, dates.sent, source.modified}));
    item->Set(Prop::LastModificationTime, FirstValid({source.modified}));
    return item;
}

// The item with the message's class and dates. The caller holds the lock.
std::unique_ptr<MailFileItem> DatedMail(const MessagePtr& msg, const ItemSource& source, std::vector<AttachmentPart> parts)
{
    return DatedMail(MailClassName(*msg), MailDates{SentTime(*msg), ArrivalTime(*msg)}, source, msg, std::move(parts));
}

// Whether more than the header could change the mail's class. A report is one by its header's
// type, unless its parts cannot be found in the body (it is then read as plain text). A mail
// carries a scheduling message in a part whose type is text/calendar: the mail itself, one part
// of a multipart mail, or one the parser makes of an encoded file (uuencode, yEnc: "begin "
// lines) and types by the file's name. A mail that is no multipart has no part whose type its
// header does not give, so only a multipart mail's body is searched for a calendar.
bool BodyMayDecideClass(const QByteArray& mail, const QByteArray& head)
{
    if (FindBytes(mail, "begin ") >= 0)
        return true;
    const QByteArray types = KeepContentLines(head, [](const QByteArray& name, const QByteArray&) {
        return name.trimmed() == "CONTENT-TYPE";
    });
    if (ContainsNoCase(types, "report") || ContainsNoCase(types, "calendar"))
        return true;
    return ContainsNoCase(types, "multipart") && ContainsNoCase(mail, "calendar");
}

// A Content-Type value of one part whose body the parser reads as no text, no multipart and no
// scheduling message: a media type of its own, plain parameters after it, nothing the parser
// might read otherwise than this.
bool IsPlainNonTextType(const QByteArray& value)
{
    static const QRegularExpression plain(QStringLiteral(
        R"(^\s*(application|image|audio|video)/[A-Za-z0-9!#$&^_.+-]+\s*)"
        R"((;\s*[A-Za-z0-9!#$&^_.+*'%-]+\s*=\s*("[^"\\\r\n]*"|[A-Za-z0-9!#$&^_.+-]+)\s*)*;?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    if (ContainsNoCase(value, "calendar") || ContainsNoCase(value, "report"))
        return false;
    return plain.match(QString::fromLatin1(value)).hasMatch();
}

// A header field's name as the standard spells one: printable characters without blanks.
bool IsFieldName(const char* name, qsizetype length)
{
    return length > 0 && std::all_of(name, name + length, [](char c) { return c > ' ' && c < 127; });
}

// The fields of a header block (its lines ending in LF) that a mail's dates are read from,
// Date and Received with their folded lines, as a header block of their own. Empty when a line
// is neither a field nor the folded line of one, or a NUL stands in the block, where the parser
// might split the fields otherwise than the lines show.
QByteArray DateFields(const QByteArray& head)
{
    if (std::memchr(head.constData(), '\0', static_cast<size_t>(head.size())) != nullptr)
        return {};
    QByteArray kept;
    bool keeping = false;
    for (qsizetype pos = 0; pos < head.size();) {
        const qsizetype end = FindBytes(head, "\n", pos);
        const qsizetype next = end < 0 ? head.size() : end + 1;
        const char* line = head.constData() + pos;
        const qsizetype length = (end < 0 ? head.size() : end) - pos;
        if (length == 0)
            break;  // the empty line that ends the header
        if (line[0] == ' ' || line[0] == '\t') {
            if (pos == 0)
                return {};
        } else {
            const auto* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(length)));
            if (colon == nullptr || !IsFieldName(line, colon - line))
                return {};
            const QByteArray name(line, colon - line);
            keeping = qstricmp(name.constData(), "date") == 0 || qstricmp(name.constData(), "received") == 0;
        }
        if (keeping)
            kept.append(line, next - pos);
        pos = next;
    }
    if (!kept.endsWith('\n'))
        kept += '\n';
    return kept + '\n';
}

// Whether the message gives a field's text back as it was: ASCII without an escape or an
// encoded word, which its decoding and encoding again leave as they are.
bool KeptByMessage(const QByteArray& text)
{
    const bool plain = std::all_of(text.cbegin(), text.cend(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0 && byte < 0x80 && byte != 0x1B;
    });
    return plain && FindBytes(text, "=?") < 0;
}

// The dates of fields that DateFields kept, read as the parsed message gives them: the first
// Date field's text goes to the date parser whole, and the first Received field's text comes
// back from the message unchanged where KeptByMessage. Nothing where it might not: the message
// then reads them.
std::optional<MailDates> DatesOfPlainFields(const QByteArray& fields)
{
    const QByteArray received = KMime::extractHeader(fields, "Received");
    if (!KeptByMessage(received))
        return std::nullopt;
    return MailDates{DateOfText(KMime::extractHeader(fields, "Date")), DateOfReceived(received)};
}

}  // namespace

QByteArray MailHeadOfFirstBytes(const QByteArray& first)
{
    const QByteArray text = NormaliseLineEnds(first);
    if (text.startsWith('\n'))
        return {};
    const qsizetype end = FindBytes(text, "\n\n");
    return end < 0 ? QByteArray() : text.left(end + 2);
}

bool HeaderDatesMail(const QByteArray& first)
{
    const QByteArray head = MailHeadOfFirstBytes(first);
    const QByteArray dated = head.isEmpty() ? QByteArray() : DateFields(head);
    if (dated.isEmpty())
        return false;
    const std::optional<MailDates> dates = DatesOfPlainFields(dated);
    return dates && (dates->sent.isValid() || dates->arrived.isValid());
}

bool HeaderDecidesMailClass(const QByteArray& first)
{
    const QByteArray head = MailHeadOfFirstBytes(first);
    if (head.isEmpty() || head.contains('\0'))
        return false;
    int types = 0;
    bool mime = false;
    KeepContentLines(head, [&](const QByteArray& name, const QByteArray&) {
        const QByteArray field = name.trimmed();
        types += field == "CONTENT-TYPE" ? 1 : 0;
        mime = mime || field == "MIME-VERSION";
        return false;
    });
    return types == 1 && mime && IsPlainNonTextType(KMime::extractHeader(head, "Content-Type"));
}

PreparedMail PrepareMail(const QByteArray& data)
{
    PreparedMail mail;
    mail.text = ParseableText(data, mail.notes);
    PrepareParserInput(mail);
    return mail;
}

PreparedMail PrepareMailDates(const QByteArray& data)
{
    // The dates come from the header's Date and Received fields, parsed as the whole mail's
    // are; the rest is parsed only where it may decide the class (else a MailItem).
    const QByteArray text = NormaliseLineEnds(data);
    const QByteArray head = MailHeaderBlock(text);
    QByteArray dated;
    if (!BodyMayDecideClass(text, head))
        dated = DateFields(head);
    PreparedMail mail;
    mail.datesOnly = true;
    if (!dated.isEmpty())
        mail.dates = DatesOfPlainFields(dated);
    if (mail.dates)
        return mail;  // a plain mail, as the message of these fields would be
    mail.text = ParseableText(dated.isEmpty() ? text : dated, mail.notes);
    PrepareParserInput(mail);
    return mail;
}

std::unique_ptr<outlook::Item> ParseMail(const PreparedMail& mail, const ItemSource& source)
{
    if (mail.dates)
        return DatedMail(PlainMailClass(), *mail.dates, source);
    const std::lock_guard<std::recursive_mutex> lock(KMimeLock());
    const MessagePtr msg = ParseMessage(mail);
    if (mail.datesOnly)
        return DatedMail(msg, source, {});
    QStringList notes = mail.notes;
    std::unique_ptr<MailFileItem> item = DatedMail(msg, source, AttachmentParts(*msg, notes));
    const QByteArray head = EightBitHead(*msg);
    item->Set(Prop::SenderName, SenderName(*msg, head));
    item->Set(Prop::To, DisplayNames(msg->to(false), *msg, head));
    item->Set(Prop::CC, DisplayNames(msg->cc(false), *msg, head));
    const auto* subject = msg->subject(false);
    item->Set(Prop::Subject, subject != nullptr ? subject->asUnicodeString() : QString());
    item->Set(Prop::Categories, QString());
    // The body is read here, on the thread that parses, rather than when the record asks for it.
    item->Set(Prop::Body, BodyText(*msg, notes));
    for (const QString& note : notes)
        item->AddNote(note);
    // A mail of an mbox file is known by its Message-ID, wherever it moves in the file.
    if (source.entry > 0) {
        const auto* id = msg->messageID(false);
        item->Set(Prop::EntryID, source.EntryIdFor(id != nullptr ? QString::fromUtf8(id->identifier()) : QString()));
    }
    return std::unique_ptr<outlook::Item>(std::move(item));
}

std::unique_ptr<outlook::Item> ReadMail(const QByteArray& data, const ItemSource& source)
{
    return ParseMail(PrepareMail(data), source);
}

std::recursive_mutex& MailParserLock()
{
    return KMimeLock();
}

}  // namespace tw::pimdir
