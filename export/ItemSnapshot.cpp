/*
 * Takes an outlook::Item apart into an ItemSnapshot, turns that into bytes and back, and gives out
 * an item that answers from it. TakeSnapshot puts its questions through Ask, which keeps a value
 * or the text of what was thrown; SnapshotItem wraps the result in a CopiedItem, whose answers
 * pass through Answered and throw a kept failure again. EncodeSnapshot and DecodeSnapshot must
 * name the same fields in the same order, since the bytes carry no field names. Readers report
 * damage through the stream's status, and DecodeSnapshot turns that status into one error at the
 * end.
 */
#include "export/ItemSnapshot.h"

#include "export/SelectionDates.h"

#include <QBuffer>
#include <QTimeZone>

namespace tw {

using outlook::Prop;

namespace {

// How QDataStream lays out its types depends on this version, so the encoder and the decoder must
// set the same one before the first value.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;
// Both ends are this program on this machine: texts go as they are held, without swapping.
constexpr QDataStream::ByteOrder kByteOrder = QDataStream::LittleEndian;

// Runs the question and keeps either its value or, with `failed` set and the value left null, the
// description of the std::exception it threw. Anything thrown that is no std::exception passes
// through to the caller. Because one failure ends only its own question, the rest of the item can
// still be taken.
template <typename Question>
SnapshotAnswer Ask(Question&& question)
{
    SnapshotAnswer answer;
    try {
        answer.value = question();
    } catch (const std::exception& error) {
        answer.failed = true;
        answer.error = ErrorDescription(error);
    }
    return answer;
}

// Asks by the accessor that belongs to the property's type, so that the QVariant holds the type
// the copy later converts from.
SnapshotAnswer AskProp(outlook::Item& item, Prop prop)
{
    using outlook::PropType;
    // A non-empty absence is kept as a failure with that text, and the property itself is not
    // asked for. On the copy, asking for it throws the text.
    if (QString absence = item.Absence(prop); !absence.isEmpty())
        return {QVariant(), true, std::move(absence)};
    switch (outlook::TypeOf(prop)) {
    case PropType::Text: return Ask([&] { return QVariant(item.Text(prop)); });
    case PropType::Date: return Ask([&] { return QVariant(item.Date(prop)); });
    case PropType::Number: return Ask([&] { return QVariant(item.Number(prop)); });
    case PropType::Flag: return Ask([&] { return QVariant(item.Flag(prop)); });
    }
    return {};
}

// The value, or what the question threw.
const QVariant& Answered(const SnapshotAnswer& answer)
{
    // Whatever type the item threw, the copy throws outlook::Error: only the description was kept.
    if (answer.failed)
        throw outlook::Error(answer.error);
    return answer.value;
}

// Counts a collection and asks each of its parts; `ask` fills a part from the one given.
template <typename Collection, typename AskPart>
SnapshotAnswer TakeParts(Collection* collection, std::vector<ItemSnapshot::Part>& parts, AskPart&& askPart)
{
    // No collection gives a null count that did not fail, which differs from an empty collection,
    // whose count is the number 0. The copy returns a null pointer for the first and a collection
    // for the second.
    if (!collection)
        return {};
    SnapshotAnswer count = Ask([&] { return QVariant(collection->Count()); });
    // Item numbers start at 1. When Count() threw, no part is asked for and the failed count is
    // returned.
    for (int32_t k = 1; !count.failed && k <= count.value.toInt(); ++k) {
        ItemSnapshot::Part part;
        // Declared outside the question because the part must still be alive for askPart after Ask
        // has returned.
        decltype(collection->Item(k)) given;
        part.given = Ask([&] {
            given = collection->Item(k);
            return QVariant(given != nullptr);
        });
        if (given)
            askPart(*given, part);
        // A part is added even when the collection gave none or threw, so that item k stays at
        // position k - 1. Of three items whose second threw, three parts are kept, parts[1].given
        // is failed, and Item(2) of the copy throws while Item(3) still finds its own part.
        parts.push_back(std::move(part));
    }
    return count;
}

void TakeAttachments(outlook::Item& item, ItemSnapshot& snapshot)
{
    std::unique_ptr<outlook::Attachments> attachments;
    const SnapshotAnswer got = Ask([&] {
        attachments = item.GetAttachments();
        return QVariant();
    });
    // Failing to get the collection is kept in the same answer that otherwise holds its count, so
    // the copy throws it from GetAttachments().
    if (got.failed) {
        snapshot.attachments = got;
        return;
    }
    snapshot.attachments = TakeParts(attachments.get(), snapshot.attachmentParts, [](outlook::Attachment& attachment, ItemSnapshot::Part& part) {
        part.name = Ask([&] { return QVariant(attachment.FileName()); });
        // Name and content are separate questions: an attachment whose bytes cannot be saved still
        // keeps its name, and the copy throws only from SaveAsFile().
        part.content = Ask([&] {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            attachment.SaveAsFile(buffer);
            return QVariant(buffer.data());
        });
    });
}

void TakeLinks(outlook::Item& item, ItemSnapshot& snapshot)
{
    std::unique_ptr<outlook::Links> links;
    const SnapshotAnswer got = Ask([&] {
        links = item.GetLinks();
        return QVariant();
    });
    if (got.failed) {
        snapshot.links = got;
        return;
    }
    snapshot.links = TakeParts(links.get(), snapshot.linkParts, [](outlook::Link& link, ItemSnapshot::Part& part) {
        part.name = Ask([&] { return QVariant(link.Name()); });
    });
}

// --- the copy ---

class CopiedAttachment final : public outlook::Attachment {
public:
    explicit CopiedAttachment(const ItemSnapshot::Part& part) : name_(part.name), content_(part.content) {}
    // The handed name is plain text, so it is wrapped into named_ to give name_ an answer to refer
    // to. Content and size refer into `handed`, which must outlive this object.
    explicit CopiedAttachment(const HandedAttachment& handed)
        : named_{handed.name, false, {}}, name_(named_), content_(handed.content), size_(&handed.size)
    {
    }
    QString FileName() override { return Answered(name_).toString(); }
    void SaveAsFile(QIODevice& target) override
    {
        const QByteArray content = Answered(content_).toByteArray();
        // A short write counts as a failure too, not only the -1 of a device error.
        if (target.write(content) != content.size())
            throw outlook::Error(target.errorString());
    }
    std::optional<qint64> Size() override
    {
        // The size is unknown either because a snapshot's part holds none (size_ is null) or
        // because the handed attachment told none (a null value). Where asking for the size had
        // failed, Answered throws here.
        if (!size_ || Answered(*size_).isNull())
            return std::nullopt;
        return size_->value.toLongLong();
    }

private:
    const SnapshotAnswer named_;  // a handed attachment's name, which never failed
    const SnapshotAnswer& name_;
    const SnapshotAnswer& content_;
    const SnapshotAnswer* size_ = nullptr;  // none: the size is not told
};

class CopiedLink final : public outlook::Link {
public:
    explicit CopiedLink(const ItemSnapshot::Part& part) : part_(part) {}
    QString Name() override { return Answered(part_.name).toString(); }

private:
    const ItemSnapshot::Part& part_;
};

// The parts of a collection of the copy, which they live no longer than.
template <typename Base, typename Part, typename Copy>
class CopiedParts final : public Base {
public:
    CopiedParts(const SnapshotAnswer& count, const std::vector<ItemSnapshot::Part>& parts) : count_(count), parts_(parts) {}
    int32_t Count() override { return Answered(count_).toInt(); }
    std::unique_ptr<Part> Item(int32_t index) override
    {
        // The lower bound is tested first, so that 0 or a negative index is never turned into a
        // huge size_t.
        if (index < 1 || static_cast<size_t>(index) > parts_.size())
            throw outlook::Error(QStringLiteral("There is no item %1 in the collection.").arg(index));
        const ItemSnapshot::Part& part = parts_[static_cast<size_t>(index) - 1];
        // Throws when fetching this part threw; a false answer means the collection gave nothing
        // at this index.
        if (!Answered(part.given).toBool())
            return nullptr;
        return std::make_unique<Copy>(part);
    }

private:
    const SnapshotAnswer& count_;
    const std::vector<ItemSnapshot::Part>& parts_;
};

class CopiedItem final : public outlook::Item {
public:
    explicit CopiedItem(ItemSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
    QString ClassName() override { return Answered(snapshot_.className).toString(); }
    QString Text(Prop prop) override { return AnswerOf(prop).toString(); }
    QDateTime Date(Prop prop) override { return AnswerOf(prop).toDateTime(); }
    int32_t Number(Prop prop) override { return AnswerOf(prop).toInt(); }
    bool Flag(Prop prop) override { return AnswerOf(prop).toBool(); }
    std::unique_ptr<outlook::Attachments> GetAttachments() override
    {
        // The answer here is the count, so a failure of Count() on the item is thrown already when
        // the collection is asked for. A count of 0 is not null and gives an empty collection.
        if (Answered(snapshot_.attachments).isNull())
            return nullptr;
        return std::make_unique<CopiedParts<outlook::Attachments, outlook::Attachment, CopiedAttachment>>(
            snapshot_.attachments, snapshot_.attachmentParts);
    }
    std::unique_ptr<outlook::Links> GetLinks() override
    {
        if (Answered(snapshot_.links).isNull())
            return nullptr;
        return std::make_unique<CopiedParts<outlook::Links, outlook::Link, CopiedLink>>(snapshot_.links, snapshot_.linkParts);
    }
    QStringList ReadNotes() const override { return snapshot_.readNotes; }
    const std::optional<HandedRecord>& Record() const { return snapshot_.record; }

private:
    const QVariant& AnswerOf(Prop prop) const
    {
        const auto found = snapshot_.props.find(prop);
        // A property outside the scope has no entry. Throwing keeps it from passing for an empty
        // text, a 0 or a false that the item gave.
        if (found == snapshot_.props.end())
            throw outlook::Error(QStringLiteral("The item's %1 was not read.").arg(outlook::PropName(prop)));
        return Answered(found->second);
    }

    // Stays whole and unchanged for the item's life: the collections and parts made above, and the
    // record HandedRecordOf points to, all refer into it and must not outlive the item.
    const ItemSnapshot snapshot_;
};

// --- the bytes ---

// What the bytes come from is another process: every count and id is checked, and a value is
// one of the few kinds an answer holds, never whatever QVariant can load (which may look zone
// names up as paths or reserve room for billions of entries).
enum class ValueKind : quint8 { None, Text, Date, Number, Flag, Bytes, LongNumber };

// Both the range KnownProp accepts and the properties Everything() takes end here. They count on
// the ids running from 0 without gaps, and on IsRecurring being the last of them: a property
// placed after it would be neither taken by Everything() nor accepted from the bytes.
constexpr qint32 kLastProp = static_cast<qint32>(Prop::IsRecurring);

void Corrupt(QDataStream& in)
{
    // The first failure set on a stream stays until it is reset, so reading may run on after this
    // and the check at the end still sees it.
    in.setStatus(QDataStream::ReadCorruptData);
}

bool KnownProp(qint32 id)
{
    return id >= 0 && id <= kLastProp;
}

// A date as its wall date and time in its own kind of time, which is all a record or the period
// reads of it. A zone goes by its id, which the reading side takes only when the system knows
// it; one the system does not know goes as its offset at that time.
void WriteDate(QDataStream& out, const QDateTime& date)
{
    Qt::TimeSpec kind = date.timeSpec();
    const QByteArray zone = kind == Qt::TimeZone ? date.timeZone().id() : QByteArray();
    // The same test as ReadDate makes, so that a zone it would refuse is not sent by id. 14:30 in
    // Europe/Berlin in summer goes as 14:30 with that id; in a zone the system does not list, with
    // the same offset, it goes as 14:30 with 7200 seconds.
    if (kind == Qt::TimeZone && !QTimeZone::isTimeZoneIdAvailable(zone))
        kind = Qt::OffsetFromUTC;
    out << date.date() << date.time() << static_cast<qint8>(kind);
    if (kind == Qt::OffsetFromUTC)
        out << static_cast<qint32>(date.offsetFromUtc());
    else if (kind == Qt::TimeZone)
        out << zone;
}

QDateTime ReadDate(QDataStream& in)
{
    QDate day;
    QTime time;
    // At the end of the stream this reads as 0, which is Qt::LocalTime, and gives an invalid date.
    // That the bytes ran out is told by the stream's status, not by the date.
    qint8 kind = 0;
    in >> day >> time >> kind;
    switch (kind) {
    case Qt::LocalTime:
    case Qt::UTC:
        return QDateTime(day, time, static_cast<Qt::TimeSpec>(kind));
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        in >> offset;
        return QDateTime(day, time, Qt::OffsetFromUTC, offset);
    }
    case Qt::TimeZone: {
        QByteArray zone;
        in >> zone;
        if (in.status() == QDataStream::Ok && QTimeZone::isTimeZoneIdAvailable(zone))
            return QDateTime(day, time, QTimeZone(zone));
        break;
    }
    default:
        break;
    }
    // Reached for a kind of time that is not known and for a zone id the system does not have.
    Corrupt(in);
    return {};
}

QDataStream& operator<<(QDataStream& out, const SnapshotAnswer& answer)
{
    const QVariant& value = answer.value;
    // The kind is taken from the type the QVariant holds, not from what it could be converted to.
    // Reading rebuilds the same type, so an answer keeps its type across the two processes.
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::QString:
        out << ValueKind::Text << value.toString();
        break;
    case QMetaType::QDateTime:
        out << ValueKind::Date;
        WriteDate(out, value.toDateTime());
        break;
    case QMetaType::Int:
        out << ValueKind::Number << static_cast<qint32>(value.toInt());
        break;
    case QMetaType::Bool:
        out << ValueKind::Flag << value.toBool();
        break;
    case QMetaType::QByteArray:
        out << ValueKind::Bytes << value.toByteArray();
        break;
    case QMetaType::LongLong:
        out << ValueKind::LongNumber << static_cast<qint64>(value.toLongLong());
        break;
    default:
        // Covers the null value of a failed answer, which goes as None, true and its description,
        // and that of an answer such as "no collection", which goes as None, false and an empty
        // text.
        out << ValueKind::None;
        break;
    }
    return out << answer.failed << answer.error;
}

QDataStream& operator>>(QDataStream& in, SnapshotAnswer& answer)
{
    ValueKind kind = ValueKind::None;
    in >> kind;
    // Clears what the answer held before, so that None and a kind that is not known both leave it
    // null.
    answer.value = QVariant();
    switch (kind) {
    case ValueKind::None:
        break;
    case ValueKind::Text: {
        QString text;
        in >> text;
        answer.value = text;
        break;
    }
    case ValueKind::Date:
        answer.value = ReadDate(in);
        break;
    case ValueKind::Number: {
        qint32 number = 0;
        in >> number;
        answer.value = number;
        break;
    }
    case ValueKind::Flag: {
        bool flag = false;
        in >> flag;
        answer.value = flag;
        break;
    }
    case ValueKind::Bytes: {
        QByteArray bytes;
        in >> bytes;
        answer.value = bytes;
        break;
    }
    case ValueKind::LongNumber: {
        qint64 number = 0;
        in >> number;
        answer.value = static_cast<qlonglong>(number);
        break;
    }
    default:
        Corrupt(in);
        break;
    }
    return in >> answer.failed >> answer.error;
}

QDataStream& operator<<(QDataStream& out, const std::vector<ItemSnapshot::Part>& parts)
{
    out << static_cast<quint32>(parts.size());
    for (const ItemSnapshot::Part& part : parts)
        out << part.given << part.name << part.content;
    return out;
}

QDataStream& operator>>(QDataStream& in, std::vector<ItemSnapshot::Part>& parts)
{
    quint32 count = 0;
    in >> count;
    parts.clear();
    // The count is only an upper limit: no room is reserved for it, and the first part that cannot
    // be read ends the loop. A count of a million before the bytes of two parts costs three
    // rounds.
    for (quint32 n = 0; n < count && in.status() == QDataStream::Ok; ++n) {
        ItemSnapshot::Part part;
        in >> part.given >> part.name >> part.content;
        parts.push_back(std::move(part));
    }
    return in;
}

// The kinds a record is written for, and the warnings a writer gives.
bool RecordKindKnown(qint32 kind)
{
    // A range test, which holds only while every kind a record is written for lies between Mail
    // and Note in the enum.
    return kind >= static_cast<qint32>(ItemKind::Mail) && kind <= static_cast<qint32>(ItemKind::Note);
}

bool WarningKindKnown(qint32 kind)
{
    return kind >= static_cast<qint32>(ExportWarning::Kind::FolderNotFound)
           && kind <= static_cast<qint32>(ExportWarning::Kind::MessagesLeftOut);
}

QDataStream& operator<<(QDataStream& out, const std::optional<HandedRecord>& record)
{
    // A flag goes first, so an item without a record costs one byte here.
    out << record.has_value();
    if (!record)
        return out;
    out << static_cast<qint32>(record->kind) << record->bytes << static_cast<quint32>(record->warnings.size());
    for (const ExportWarning& warning : record->warnings)
        out << static_cast<qint32>(warning.kind) << warning.detail;
    out << static_cast<quint32>(record->attachments.size());
    for (const HandedAttachment& attachment : record->attachments)
        out << attachment.name << attachment.fileName << attachment.mailId << attachment.size << attachment.content;
    return out;
}

QDataStream& operator>>(QDataStream& in, std::optional<HandedRecord>& record)
{
    bool given = false;
    in >> given;
    record.reset();
    if (!given || in.status() != QDataStream::Ok)
        return in;
    // Filled in place, so after damage the record may be there half read. DecodeSnapshot throws in
    // that case and the caller never gets it.
    HandedRecord& read = record.emplace();
    qint32 kind = 0;
    quint32 warnings = 0;
    in >> kind >> read.bytes >> warnings;
    // Failing the stream here also keeps both loops below from running, as their conditions test
    // the status.
    if (!RecordKindKnown(kind))
        Corrupt(in);
    read.kind = static_cast<ItemKind>(kind);
    for (quint32 n = 0; n < warnings && in.status() == QDataStream::Ok; ++n) {
        qint32 warned = 0;
        ExportWarning warning;
        in >> warned >> warning.detail;
        if (!WarningKindKnown(warned))
            Corrupt(in);
        warning.kind = static_cast<ExportWarning::Kind>(warned);
        read.warnings << warning;
    }
    quint32 attachments = 0;
    in >> attachments;
    for (quint32 n = 0; n < attachments && in.status() == QDataStream::Ok; ++n) {
        HandedAttachment attachment;
        in >> attachment.name >> attachment.fileName >> attachment.mailId >> attachment.size >> attachment.content;
        read.attachments.push_back(std::move(attachment));
    }
    return in;
}

}  // namespace

SnapshotScope SnapshotScope::Everything()
{
    SnapshotScope scope;
    for (qint32 prop = 0; prop <= kLastProp; ++prop)
        scope.props.push_back(static_cast<Prop>(prop));
    scope.links = true;
    scope.attachments = true;
    return scope;
}

// Links and attachments stay off, so TakeSnapshot marks both as not read and a copy throws when
// asked for them.
SnapshotScope SnapshotScope::Selection()
{
    SnapshotScope scope;
    scope.props.assign(kSelectionDates.begin(), kSelectionDates.end());
    scope.props.push_back(Prop::IsRecurring);
    return scope;
}

ItemSnapshot TakeSnapshot(outlook::Item* item, std::exception_ptr error, const SnapshotScope& scope)
{
    ItemSnapshot snapshot;
    // The error goes before the item: with one given, nothing is asked of the item. Throwing it
    // again inside Ask describes it in the same way as any other failure.
    if (error) {
        snapshot.fetched = Ask([&]() -> QVariant { std::rethrow_exception(error); });
        return snapshot;
    }
    snapshot.fetched.value = item != nullptr;
    if (!item)
        return snapshot;
    snapshot.className = Ask([&] { return QVariant(item->ClassName()); });
    for (Prop prop : scope.props)
        snapshot.props[prop] = AskProp(*item, prop);
    // What the scope leaves out is kept as a failure and not as a null answer, since null would
    // tell the copy's caller that the item has no attachments.
    if (scope.attachments)
        TakeAttachments(*item, snapshot);
    else
        snapshot.attachments = {QVariant(), true, QStringLiteral("The item's attachments were not read.")};
    if (scope.links)
        TakeLinks(*item, snapshot);
    else
        snapshot.links = {QVariant(), true, QStringLiteral("The item's links were not read.")};
    // Taken after the questions above, so that notes which those questions give rise to are
    // included.
    snapshot.readNotes = item->ReadNotes();
    return snapshot;
}

std::unique_ptr<outlook::Item> SnapshotItem(ItemSnapshot snapshot)
{
    // Throws the kept error of the fetch, or gives null for "no item", before a copy is made.
    // ReceivedRun::Parse catches the throw and passes it on as that item's error.
    if (!Answered(snapshot.fetched).toBool())
        return nullptr;
    return std::make_unique<CopiedItem>(std::move(snapshot));
}

const HandedRecord* HandedRecordOf(const outlook::Item& item)
{
    const auto* copied = dynamic_cast<const CopiedItem*>(&item);
    // Only a CopiedItem can carry a record. The pointer leads into the item's own snapshot and is
    // valid as long as the item.
    return copied && copied->Record() ? &*copied->Record() : nullptr;
}

HandedAttachment TakeHandedAttachment(outlook::Attachment& attachment, const QString& name, const QString& fileName,
                                      const QString& mailId)
{
    HandedAttachment taken{name, fileName, mailId, {}, {}};
    // Asked apart from the content, so that a size that throws does not lose the bytes, nor the
    // other way round. A size that is not told stays null.
    taken.size = Ask([&] {
        const std::optional<qint64> size = attachment.Size();
        return size ? QVariant(static_cast<qlonglong>(*size)) : QVariant();
    });
    taken.content = Ask([&] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        attachment.SaveAsFile(buffer);
        return QVariant(buffer.data());
    });
    return taken;
}

std::unique_ptr<outlook::Attachment> HandedAttachmentCopy(const HandedAttachment& attachment)
{
    // The copy refers to the attachment given and does not hold its data, so the attachment must
    // outlive it.
    return std::make_unique<CopiedAttachment>(attachment);
}

QByteArray EncodeSnapshot(int32_t index, const ItemSnapshot& snapshot)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out.setByteOrder(kByteOrder);
    // The index goes first, so that the receiver can tell which item the bytes are for. The number
    // of properties precedes them because the map's size depends on the scope.
    out << qint32(index) << snapshot.fetched << snapshot.className << static_cast<quint32>(snapshot.props.size());
    for (const auto& [prop, answer] : snapshot.props)
        out << static_cast<qint32>(prop) << answer;
    out << snapshot.readNotes << snapshot.attachments << snapshot.attachmentParts << snapshot.links << snapshot.linkParts
        << snapshot.record;
    return bytes;
}

ItemSnapshot DecodeSnapshot(const QByteArray& bytes, int32_t& index)
{
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    in.setByteOrder(kByteOrder);
    ItemSnapshot snapshot;
    qint32 at = 0;
    quint32 props = 0;
    in >> at >> snapshot.fetched >> snapshot.className >> props;
    for (quint32 n = 0; n < props && in.status() == QDataStream::Ok; ++n) {
        qint32 prop = 0;
        SnapshotAnswer answer;
        in >> prop >> answer;
        // The id is checked before it is cast to Prop. One that is not known fails the stream,
        // which ends the loop; one that comes twice keeps the later answer.
        if (!KnownProp(prop))
            Corrupt(in);
        else
            snapshot.props[static_cast<Prop>(prop)] = std::move(answer);
    }
    ReadStringList(in, snapshot.readNotes);
    in >> snapshot.attachments >> snapshot.attachmentParts >> snapshot.links >> snapshot.linkParts >> snapshot.record;
    // Bytes left over count as damage as well, since they mean that the two sides did not agree on
    // the fields.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        throw outlook::Error(QStringLiteral("An item came back from the parsing process damaged."));
    // Set only once everything has been read, so a throw leaves the caller's index as it was.
    index = at;
    return snapshot;
}

void ReadStringList(QDataStream& in, QStringList& list)
{
    quint32 count = 0;
    in >> count;
    list.clear();
    // Grows text by text and stops at the first that cannot be read, whatever the count says.
    for (quint32 n = 0; n < count && in.status() == QDataStream::Ok; ++n) {
        QString text;
        in >> text;
        list << text;
    }
    // A list cut short is given back empty, not as its first texts. The caller still has to check
    // the stream's status to tell that from a list that was empty.
    if (in.status() != QDataStream::Ok)
        list.clear();
}

QDataStream& operator<<(QDataStream& out, const SnapshotScope& scope)
{
    out << static_cast<quint32>(scope.props.size());
    for (Prop prop : scope.props)
        out << static_cast<qint32>(prop);
    return out << scope.links << scope.attachments;
}

QDataStream& operator>>(QDataStream& in, SnapshotScope& scope)
{
    quint32 count = 0;
    in >> count;
    scope.props.clear();
    for (quint32 n = 0; n < count && in.status() == QDataStream::Ok; ++n) {
        qint32 prop = 0;
        in >> prop;
        // The failure stays on the stream, so DecodeWorkerRequest refuses the whole request
        // instead of running it with a property missing.
        if (!KnownProp(prop))
            Corrupt(in);
        else
            scope.props.push_back(static_cast<Prop>(prop));
    }
    return in >> scope.links >> scope.attachments;
}

}  // namespace tw
