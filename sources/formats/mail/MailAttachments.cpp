#include "sources/formats/mail/MailAttachments.h"

#include "sources/formats/FileItem.h"
#include "sources/formats/Winmail.h"

#include <KCodecs/KCodecs>
#include <KMime/HeaderParsing>
#include <KMime/Util>
#include <algorithm>

namespace tw::pimdir {

using outlook::Error;

// KMime keeps caches of its own (charset names among them) that nothing guards against two
// threads. The export reads and parses the next mails on one thread while it saves the
// attachments of earlier ones on another, so every use of a parsed message, its parsing and its
// end included, holds this lock (recursive: a message may end while it is held).
std::recursive_mutex& KMimeLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool HasEightBitBytes(const QByteArray& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsAttachedPart(KMime::Content* part)
{
    const auto* disposition = part->contentDisposition(false);
    return disposition != nullptr && disposition->disposition() == KMime::Headers::CDattachment;
}

// A mail that is one attachment and nothing else: a single part marked as an attachment, or of a
// kind that is no text (a scanner's PDF, a forwarded picture).
bool IsSingleAttachment(KMime::Message& msg)
{
    const auto* type = msg.contentType(false);
    if (type != nullptr && type->isMultipart())
        return false;
    if (IsAttachedPart(&msg))
        return true;
    return type != nullptr && !type->isEmpty() && !type->isText() && type->mediaType() != "message";
}

namespace {

// A parameter (filename=, name=) of a raw header as mail programs write it against the
// standard, which the MIME parser then refuses or misreads: unquoted with blanks in it
// ("filename=my report.pdf"), or in raw UTF-8. Read by hand because the parser has no lenient
// mode for these.
QByteArray RawParameter(const QByteArray& head, const char* header, const QByteArray& name)
{
    const QByteArray value = KMime::unfoldHeader(KMime::extractHeader(head, header));
    const QByteArray lower = value.toLower();
    for (qsizetype at = lower.indexOf(name + '='); at >= 0; at = lower.indexOf(name + '=', at + 1)) {
        // The whole parameter name: after the value's start, a ";" or a blank.
        if (at > 0 && value.at(at - 1) != ';' && value.at(at - 1) != ' ' && value.at(at - 1) != '\t')
            continue;
        qsizetype begin = at + name.size() + 1;
        while (begin < value.size() && (value.at(begin) == ' ' || value.at(begin) == '\t'))
            ++begin;
        if (begin < value.size() && value.at(begin) == '"') {
            QByteArray quoted;
            for (qsizetype i = begin + 1; i < value.size() && value.at(i) != '"'; ++i) {
                if (value.at(i) == '\\' && i + 1 < value.size())
                    ++i;
                quoted += value.at(i);
            }
            return quoted;
        }
        const qsizetype end = value.indexOf(';', begin);
        return value.mid(begin, end < 0 ? -1 : end - begin).trimmed();
    }
    return {};
}

QString LenientName(KMime::Content* content)
{
    const QByteArray head = content->head();
    QByteArray raw = RawParameter(head, "Content-Disposition", "filename");
    if (raw.isEmpty())
        raw = RawParameter(head, "Content-Type", "name");
    if (raw.contains("=?")) {
        QByteArray charset;
        return KCodecs::decodeRFC2047String(raw, &charset, "UTF-8");
    }
    return DecodeUtf8OrAnsi(raw);
}

QString AttachmentName(KMime::Content* content)
{
    // Names the parser could not read, or read byte by byte as Latin-1.
    const QByteArray head = content->head();
    if (HasEightBitBytes(KMime::extractHeader(head, "Content-Disposition")) || HasEightBitBytes(KMime::extractHeader(head, "Content-Type"))) {
        const QString name = LenientName(content);
        if (!name.isEmpty())
            return name;
    }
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
    const QString lenient = LenientName(content);
    if (!lenient.isEmpty())
        return lenient;
    // An attached mail without a name is named by its subject, as mail programs save it.
    if (content->bodyIsMessage()) {
        const auto enclosed = content->bodyAsMessage();
        const auto* subject = enclosed ? enclosed->subject(false) : nullptr;
        const QString title = subject != nullptr ? subject->asUnicodeString() : QString();
        return (title.isEmpty() ? QStringLiteral("message") : title) + QStringLiteral(".eml");
    }
    return {};
}

bool IsTnef(KMime::Content* content)
{
    const auto* type = content->contentType(false);
    const QByteArray mime = type != nullptr ? type->mimeType() : QByteArray();
    return mime == "application/ms-tnef" || mime == "application/vnd.ms-tnef"
        || AttachmentName(content).compare(QLatin1String("winmail.dat"), Qt::CaseInsensitive) == 0;
}

// The files inside a winmail.dat (Outlook's own packing of attachments); none when it cannot be
// read or holds none, and the part is then kept as it is.
std::vector<AttachmentPart> UnpackTnef(KMime::Content* content, QStringList& notes)
{
    QString why;
    const std::optional<std::vector<PackedFile>> packed = FilesInWinmail(content->decodedContent(), &why);
    if (!packed) {
        notes << QStringLiteral("The files packed in %1 were not unpacked: %2").arg(AttachmentName(content), why);
        return {};
    }
    std::vector<AttachmentPart> files;
    for (const PackedFile& file : *packed)
        files.push_back({content, file.name, file.offset, file.size});
    return files;
}

class MailAttachment final : public outlook::Attachment {
public:
    MailAttachment(MessagePtr msg, AttachmentPart part, QString path)
        : msg_(std::move(msg)), part_(std::move(part)), path_(std::move(path))
    {
    }
    QString FileName() override { return part_.name; }
    void SaveAsFile(QIODevice& target) override
    {
        QByteArray data = Content();
        if (part_.offset >= 0)
            data = data.mid(part_.offset, part_.size);
        if (target.write(data) != data.size())
            throw Error(QStringLiteral("Cannot save the attachment %1 of %2: %3")
                            .arg(FileName(), path_, target.errorString()));
    }

private:
    QByteArray Content() const
    {
        const std::lock_guard<std::recursive_mutex> lock(KMimeLock());
        KMime::Content* content = part_.content;
        return content->bodyIsMessage() ? content->bodyAsMessage()->encodedContent() : content->decodedContent();
    }

    MessagePtr msg_;  // keeps the part alive
    AttachmentPart part_;
    QString path_;
};

class MailAttachments final : public outlook::Attachments {
public:
    MailAttachments(MessagePtr msg, std::vector<AttachmentPart> parts, QString path)
        : msg_(std::move(msg)), parts_(std::move(parts)), path_(std::move(path))
    {
    }
    int32_t Count() override { return static_cast<int32_t>(parts_.size()); }
    std::unique_ptr<outlook::Attachment> Item(int32_t index) override
    {
        if (index < 1 || static_cast<size_t>(index) > parts_.size())
            throw Error(QStringLiteral("The mail %1 has no attachment %2.").arg(path_).arg(index));
        return std::make_unique<MailAttachment>(msg_, parts_[static_cast<size_t>(index - 1)], path_);
    }

private:
    MessagePtr msg_;
    std::vector<AttachmentPart> parts_;
    QString path_;
};

}  // namespace

std::vector<AttachmentPart> AttachmentParts(KMime::Message& msg, QStringList& notes)
{
    std::vector<AttachmentPart> parts;
    if (IsSingleAttachment(msg)) {
        parts.push_back({&msg, AttachmentName(&msg)});
        return parts;
    }
    const auto attached = msg.attachments();
    for (KMime::Content* content : attached) {
        if (IsTnef(content)) {
            std::vector<AttachmentPart> files = UnpackTnef(content, notes);
            if (!files.empty()) {
                parts.insert(parts.end(), files.begin(), files.end());
                continue;
            }
        }
        parts.push_back({content, AttachmentName(content)});
    }
    return parts;
}

std::unique_ptr<outlook::Attachments> MailAttachmentsOf(MessagePtr msg, std::vector<AttachmentPart> parts,
                                                        QString path)
{
    return std::make_unique<MailAttachments>(std::move(msg), std::move(parts), std::move(path));
}

}  // namespace tw::pimdir
