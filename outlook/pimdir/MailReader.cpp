#include "outlook/pimdir/MailReader.h"

#include "outlook/pimdir/Guards.h"

#include <KMime/HeaderParsing>
#include <KMime/Message>
#include <KMime/Util>
#include <QFile>
#include <QTextDocument>

namespace tw::pimdir {

using outlook::Error;
using outlook::Prop;

namespace {

using MessagePtr = std::shared_ptr<KMime::Message>;

QString MailboxName(const KMime::Types::Mailbox& mailbox)
{
    const QString name = mailbox.name();
    return name.isEmpty() ? QString::fromUtf8(mailbox.address()) : name;
}

template <typename Header>
QString DisplayNames(Header* header)
{
    if (header == nullptr)
        return {};
    QStringList names;
    const auto mailboxes = header->mailboxes();
    for (const auto& mailbox : mailboxes)
        names << MailboxName(mailbox);
    return JoinNames(names);
}

QString SenderName(KMime::Message& msg)
{
    const auto* from = msg.from(false);
    if (from == nullptr || from->mailboxes().isEmpty())
        return {};
    return MailboxName(from->mailboxes().constFirst());
}

QDateTime SentTime(KMime::Message& msg)
{
    const auto* date = msg.date(false);
    return date != nullptr ? date->dateTime() : QDateTime();
}

// The time of the topmost Received header: when the mail reached this mailbox.
QDateTime ArrivalTime(KMime::Message& msg)
{
    const auto* received = msg.headerByType("Received");
    if (received == nullptr)
        return {};
    const QByteArray value = received->as7BitString(false);
    const qsizetype semicolon = value.lastIndexOf(';');
    if (semicolon < 0)
        return {};
    const QByteArray when = value.mid(semicolon + 1).trimmed();
    const char* cursor = when.constData();
    QDateTime result;
    if (!KMime::HeaderParsing::parseDateTime(cursor, when.constData() + when.size(), result))
        return {};
    return result;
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

QString MailClassName(KMime::Message& msg)
{
    const auto* type = msg.contentType(false);
    if (type != nullptr && type->mimeType() == "multipart/report")
        return QStringLiteral("ReportItem");
    if (CarriesSchedulingMessage(&msg))
        return QStringLiteral("MeetingItem");
    return QStringLiteral("MailItem");
}

QString BodyText(KMime::Message& msg)
{
    if (KMime::Content* plain = msg.mainBodyPart("text/plain"))
        return plain->decodedText();
    if (KMime::Content* html = msg.mainBodyPart("text/html"))
        return HtmlToText(html->decodedText());
    const auto* type = msg.contentType(false);
    if (type == nullptr || (type->isText() && !type->isMultipart()))
        return msg.decodedText();
    return {};
}

QString AttachmentName(KMime::Content* content)
{
    if (const auto* disposition = content->contentDisposition(false)) {
        const QString name = disposition->filename();
        if (!name.isEmpty())
            return name;
    }
    if (const auto* type = content->contentType(false)) {
        const QString name = type->name();
        if (!name.isEmpty())
            return name;
    }
    // An attached mail without a name is named by its subject, as mail programs save it.
    if (content->bodyIsMessage()) {
        const auto enclosed = content->bodyAsMessage();
        const auto* subject = enclosed ? enclosed->subject(false) : nullptr;
        const QString title = subject != nullptr ? subject->asUnicodeString() : QString();
        return (title.isEmpty() ? QStringLiteral("message") : title) + QStringLiteral(".eml");
    }
    return {};
}

class MailAttachment final : public outlook::Attachment {
public:
    MailAttachment(MessagePtr msg, KMime::Content* content, QString path)
        : msg_(std::move(msg)), content_(content), path_(std::move(path))
    {
    }
    QString FileName() override { return AttachmentName(content_); }
    void SaveAsFile(QIODevice& target) override
    {
        const QByteArray data = content_->bodyIsMessage() ? content_->bodyAsMessage()->encodedContent()
                                                          : content_->decodedContent();
        if (target.write(data) != data.size())
            throw Error(QStringLiteral("Cannot save the attachment %1 of %2: %3")
                            .arg(FileName(), path_, target.errorString()));
    }

private:
    MessagePtr msg_;  // keeps content_ alive
    KMime::Content* content_;
    QString path_;
};

class MailAttachments final : public outlook::Attachments {
public:
    MailAttachments(MessagePtr msg, QString path)
        : msg_(std::move(msg)), parts_(msg_->attachments()), path_(std::move(path))
    {
    }
    int32_t Count() override { return static_cast<int32_t>(parts_.size()); }
    std::unique_ptr<outlook::Attachment> Item(int32_t index) override
    {
        if (index < 1 || index > parts_.size())
            throw Error(QStringLiteral("The mail %1 has no attachment %2.").arg(path_).arg(index));
        return std::make_unique<MailAttachment>(msg_, parts_.at(index - 1), path_);
    }

private:
    MessagePtr msg_;
    QVector<KMime::Content*> parts_;
    QString path_;
};

// The body is turned into text only when asked for: the counting pass of an export reads
// dates alone.
class MailFileItem final : public FileItem {
public:
    MailFileItem(QString className, const ItemSource& source, MessagePtr msg)
        : FileItem(std::move(className), source), msg_(std::move(msg))
    {
    }
    QString Text(Prop prop) override
    {
        if (prop == Prop::Body && !bodyRead_) {
            Set(Prop::Body, BodyText(*msg_));
            bodyRead_ = true;
        }
        return FileItem::Text(prop);
    }
    std::unique_ptr<outlook::Attachments> GetAttachments() override
    {
        return std::make_unique<MailAttachments>(msg_, Source().path);
    }

private:
    MessagePtr msg_;
    bool bodyRead_ = false;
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

MessagePtr ParseMessage(const QByteArray& text)
{
    auto msg = std::make_shared<KMime::Message>();
    const qsizetype split = text.indexOf("\n\n");
    if (split > 0) {
        QByteArray head = text.left(split + 1);
        const QByteArray type = KMime::unfoldHeader(KMime::extractHeader(head, "Content-Type")).trimmed();
        const bool plain = type.isEmpty() || type.toLower().startsWith("text/");
        if (plain && text.indexOf("begin ", split) < 0) {
            const qsizetype at = ContentTypeAt(head);
            if (at >= 0)
                head.replace(at, 13, kHiddenType);
            msg->setContent("Content-Type: application/octet-stream\n" + head + text.mid(split + 1));
            msg->parse();
            msg->removeHeader("X-Tw-Hidden-Ty");
            if (type.isEmpty())
                msg->removeHeader<KMime::Headers::ContentType>();
            else
                msg->contentType()->from7BitString(type);
            return msg;
        }
    }
    msg->setContent(text);
    msg->parse();
    return msg;
}

}  // namespace

QString HtmlToText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}


std::unique_ptr<outlook::Item> ReadMail(const QByteArray& data, const ItemSource& source)
{
    QByteArray text = NormaliseLineEnds(data);
    // Parts nested past the limit are not parsed: the header is what can be read safely.
    if (!WithinMimeLimits(MeasureMime(text)))
        text = MailHeaderBlock(text);
    const MessagePtr msg = ParseMessage(text);

    auto item = std::make_unique<MailFileItem>(MailClassName(*msg), source, msg);
    item->Set(Prop::SenderName, SenderName(*msg));
    item->Set(Prop::To, DisplayNames(msg->to(false)));
    item->Set(Prop::CC, DisplayNames(msg->cc(false)));
    const auto* subject = msg->subject(false);
    item->Set(Prop::Subject, subject != nullptr ? subject->asUnicodeString() : QString());
    const QDateTime sent = SentTime(*msg);
    const QDateTime arrived = ArrivalTime(*msg);
    item->Set(Prop::CreationTime, FirstValid({sent, arrived, source.modified}));
    item->Set(Prop::ReceivedTime, FirstValid({arrived, sent, source.modified}));
    item->Set(Prop::LastModificationTime, FirstValid({source.modified}));
    item->Set(Prop::Categories, QString());
    return item;
}

}  // namespace tw::pimdir
