// How the PST source maps MAPI properties onto the object model, over messages built in the
// test (below the MapiProps seam): the kinds and classes, every kind's properties, dates, bodies
// and attachments. The real files (tst_pst_files) hold only mail and appointments.

#include "sources/pst/CodePages.h"
#include "sources/pst/PstItem.h"
#include "sources/pst/RtfText.h"

#include <QBuffer>
#include <QVariant>
#include <QtTest>
#include <map>

using namespace tw;
using namespace tw::pst;
using outlook::Prop;

namespace {

// Turns a key into the text under which FakeProps files it. The set goes in by its bytes, not its
// address, so keys built separately for the same property meet in the map. Tag 0x001A becomes "tag
// 001a"; a named key becomes 32 hex digits followed by its name, or by its number when it has no
// name.
QString KeyName(const PropKey& key)
{
    if (!key.Named())
        return QStringLiteral("tag %1").arg(key.id, 4, 16, QLatin1Char('0'));
    // The length is given as 16 because the set is raw bytes that may hold zeros, which would end
    // a C string early; the hex form keeps it printable.
    const QString set = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key.set->data()), 16).toHex());
    return key.name ? QStringLiteral("%1 %2").arg(set, QLatin1String(key.name))
                    : QStringLiteral("%1 %2").arg(set).arg(key.id, 4, 16, QLatin1Char('0'));
}

// A property store in memory that stands behind the MapiProps interface. A getter answers only
// when the stored value has exactly the type it asks for, so a mapping that reads a property as
// the wrong type finds nothing. It copies as a plain value, which the copying of messages below
// relies on.
class FakeProps final : public MapiProps {
public:
    // Keyed by KeyName, so setting a property again replaces the earlier value.
    std::map<QString, QVariant> values;

    // The QVariant keeps the type it is given, and that type decides which getter will find it.
    // Integers must therefore be passed as qlonglong and file times as qulonglong: a bare int 1
    // would be invisible to Integer(). Returns itself so that calls can be chained.
    FakeProps& Set(const PropKey& key, QVariant value)
    {
        values[KeyName(key)] = std::move(value);
        return *this;
    }
    std::optional<QString> String(const PropKey& key) override { return Get<QString>(key, QMetaType::QString); }
    std::optional<QStringList> Strings(const PropKey& key) override { return Get<QStringList>(key, QMetaType::QStringList); }
    // Asks QVariant for Qt's own type; on platforms where uint64_t is a different type of the same
    // width, the optional converts on return.
    std::optional<uint64_t> FileTime(const PropKey& key) override { return Get<qulonglong>(key, QMetaType::ULongLong); }
    std::optional<int64_t> Integer(const PropKey& key) override { return Get<qlonglong>(key, QMetaType::LongLong); }
    std::optional<double> Real(const PropKey& key) override { return Get<double>(key, QMetaType::Double); }
    std::optional<QByteArray> Binary(const PropKey& key) override { return Get<QByteArray>(key, QMetaType::QByteArray); }

private:
    // An absent key and a value of another type both give nullopt, so callers see them alike.
    template <typename T>
    std::optional<T> Get(const PropKey& key, int type)
    {
        const auto found = values.find(KeyName(key));
        // Compares the exact type rather than asking whether the value can be converted: QVariant
        // would turn the string "5" into a number and hide a read of the wrong kind.
        if (found == values.end() || found->second.userType() != type)
            return std::nullopt;
        return found->second.value<T>();
    }
};

// The attachment and the message refer to each other, so one must be declared ahead;
// AttachedMessage() is defined further down, once FakeMessage is complete.
class FakeMessage;

// An attachment made of plain fields. Left as constructed it is a data attachment with no
// properties and no bytes, which is the unnamed case in attachmentKinds().
class FakeAttachment final : public MapiAttachment {
public:
    FakeProps props;
    Kind kind = Kind::Data;
    QByteArray data;
    // Must be set before AttachedMessage() is called, as that dereferences it. Copies of the
    // attachment share this message.
    std::shared_ptr<FakeMessage> attached;

    MapiProps& Props() override { return props; }
    Kind AttachKind() override { return kind; }
    // Expects the target to be open for writing already.
    void CopyData(QIODevice& target) override { target.write(data); }
    qint64 DataSize() override { return data.size(); }
    std::unique_ptr<MapiMessage> AttachedMessage() override;
};

// A message made of plain fields that a test fills in and may keep changing. Copying it copies the
// properties, recipients and RTF, but the attachment pointers are shared between the copies.
class FakeMessage final : public MapiMessage {
public:
    FakeProps props;
    // No value means the message has no RTF body, which is different from an empty one.
    std::optional<QByteArray> rtf;
    // Pairs of name and MAPI recipient type: 1 is To, 2 is CC and 3 is BCC.
    std::vector<Recipient> recipients;
    std::vector<std::shared_ptr<FakeAttachment>> attachments;

    MapiProps& Props() override { return props; }
    std::optional<QByteArray> RtfBody() override { return rtf; }
    std::vector<Recipient> Recipients() override { return recipients; }
    int AttachmentCount() override { return static_cast<int>(attachments.size()); }
    // Counts from 0, unlike Item() of the object model, which counts from 1. Returns a copy that
    // the caller owns. at() throws on an index past the end, and a negative one becomes a huge
    // size_t and throws as well.
    std::unique_ptr<MapiAttachment> Attachment(int index) override
    {
        return std::make_unique<FakeAttachment>(*attachments.at(static_cast<size_t>(index)));
    }
};

std::unique_ptr<MapiMessage> FakeAttachment::AttachedMessage()
{
    // Hands over a copy, so the caller owns its message and the one held by the test stays as it
    // was.
    return std::make_unique<FakeMessage>(*attached);
}

// FILETIME of a UTC date and time.
qulonglong FileTimeOf(const QDateTime& utc)
{
    // A FILETIME counts steps of 100 ns from 1601, and 11644473600000 is the number of
    // milliseconds from there to 1970. Adding it moves the origin, and 10000 steps make a
    // millisecond: the start of 1970 gives 116444736000000000. The sum must not be negative, so
    // dates before 1601 do not fit.
    return static_cast<qulonglong>(utc.toMSecsSinceEpoch() + 11644473600000LL) * 10000ULL;
}

// A fixed zone, so the expected times do not depend on the machine running the tests. It is one
// hour ahead of UTC in winter and two in summer, and the dates below use both.
const QTimeZone kAmsterdam(QByteArrayLiteral("Europe/Amsterdam"));

// Builds the item from a copy of the message, so later changes to the message do not reach an item
// already made; tests that add properties call Make again. The second string of the context is
// what comes back as EntryID.
std::unique_ptr<outlook::Item> Make(const FakeMessage& message)
{
    return MakeItem(std::make_unique<FakeMessage>(message), ItemContext{QStringLiteral("/data/test.pst"),
                                                                        QStringLiteral("00000000AB"), kAmsterdam});
}

// An otherwise empty message of the given class. The class is what MakeItem has to choose the kind
// of item by, so tests start from here.
FakeMessage OfClass(const char* messageClass)
{
    FakeMessage message;
    message.props.Set(Tag(0x001A), QString::fromLatin1(messageClass));
    return message;
}

}  // namespace

// Qt Test runs the slots one by one; a slot whose name ends in _data supplies rows, and the slot
// of the same name runs once for each. Every test builds its own messages, so none depends on the
// order or on what another left behind.
class TestPstMapping : public QObject {
    Q_OBJECT

private slots:
    // The kind travels as an int and is cast back in folderKinds(), so the enum need not be
    // registered as a metatype. The numbers are the values of ItemKind: reordering that enum
    // changes what these rows expect.
    void folderKinds_data()
    {
        QTest::addColumn<QString>("containerClass");
        QTest::addColumn<int>("kind");
        QTest::newRow("no class") << "" << 0;
        QTest::newRow("mail") << "IPF.Note" << 0;
        QTest::newRow("mail subclass") << "IPF.Note.OutlookHomepage" << 0;
        QTest::newRow("calendar") << "IPF.Appointment" << 1;
        QTest::newRow("birthdays") << "IPF.Appointment.Birthday" << 1;
        QTest::newRow("contacts") << "IPF.Contact" << 2;
        QTest::newRow("contacts, other case") << "ipf.contact" << 2;
        QTest::newRow("tasks") << "IPF.Task" << 3;
        QTest::newRow("journal") << "IPF.Journal" << 4;
        QTest::newRow("notes") << "IPF.StickyNote" << 5;
        QTest::newRow("posts") << "IPF.Post" << 6;
        // A class matches whole parts between dots. "IPF.Contacts" begins with "IPF.Contact" but
        // goes on with a letter instead of a dot, so a bare prefix test would wrongly give 2.
        QTest::newRow("a longer name is no subclass") << "IPF.Contacts" << 0;
        QTest::newRow("unknown") << "IPF.Configuration" << 0;
    }
    void folderKinds()
    {
        QFETCH(QString, containerClass);
        QFETCH(int, kind);
        QCOMPARE(FolderKind(containerClass), static_cast<ItemKind>(kind));
    }

    void classNames_data()
    {
        QTest::addColumn<QString>("messageClass");
        QTest::addColumn<QString>("className");
        QTest::newRow("mail") << "IPM.Note" << "MailItem";
        QTest::newRow("signed mail") << "IPM.Note.SMIME" << "MailItem";
        QTest::newRow("other case") << "ipm.note" << "MailItem";
        QTest::newRow("meeting request") << "IPM.Schedule.Meeting.Request" << "MeetingItem";
        QTest::newRow("meeting response") << "IPM.Schedule.Meeting.Resp.Pos" << "MeetingItem";
        // The class inside the report name is that of the mail it reports on; the leading REPORT
        // has to decide, or this would come out as a mail.
        QTest::newRow("delivery report") << "REPORT.IPM.Note.NDR" << "ReportItem";
        QTest::newRow("appointment") << "IPM.Appointment" << "AppointmentItem";
        QTest::newRow("contact") << "IPM.Contact" << "ContactItem";
        QTest::newRow("group") << "IPM.DistList" << "DistListItem";
        QTest::newRow("task") << "IPM.Task" << "TaskItem";
        // Begins with the letters of "IPM.Task" but is no subclass of it, so the match must again
        // stop at a dot.
        QTest::newRow("task request") << "IPM.TaskRequest.Accept" << "TaskRequestItem";
        QTest::newRow("journal") << "IPM.Activity" << "JournalItem";
        QTest::newRow("note") << "IPM.StickyNote" << "NoteItem";
        QTest::newRow("post") << "IPM.Post" << "PostItem";
        // An empty class and an unknown one both fall back to mail, so an item of any class can
        // still be read.
        QTest::newRow("no class") << "" << "MailItem";
        QTest::newRow("unknown") << "IPM.Custom" << "MailItem";
    }
    void classNames()
    {
        QFETCH(QString, messageClass);
        QFETCH(QString, className);
        QCOMPARE(ItemClassName(messageClass), className);
    }

    void dates()
    {
        const QDateTime utc(QDate(2021, 8, 13), QTime(16, 0), Qt::UTC);
        // QDateTime compares instants, so this line would also pass for a result left in UTC. The
        // next one pins the zone: 16:00 UTC in August is 18:00 in Amsterdam.
        QCOMPARE(LocalTime(FileTimeOf(utc), kAmsterdam), utc.toTimeZone(kAmsterdam));
        QCOMPARE(LocalTime(FileTimeOf(utc), kAmsterdam).time(), QTime(18, 0));
        // Task dates are wall-clock times of no zone: midnight stays midnight.
        const QDateTime floating = FloatingTime(FileTimeOf(QDateTime(QDate(2021, 8, 20), QTime(0, 0), Qt::UTC)), kAmsterdam);
        // Read as an instant, midnight UTC would become 02:00 here, and in a zone west of UTC it
        // would fall on the day before. Date and time are checked apart to catch both.
        QCOMPARE(floating.date(), QDate(2021, 8, 20));
        QCOMPARE(floating.time(), QTime(0, 0));
        // "None" as Outlook writes it, and 0.
        QCOMPARE(LocalTime(0x0CB34557A3DD4000ULL, kAmsterdam), outlook::NoDate());
        QCOMPARE(FloatingTime(0x0CB34557A3DD4000ULL, kAmsterdam), outlook::NoDate());
        QCOMPARE(LocalTime(0, kAmsterdam), outlook::NoDate());
        // All bits set is the largest FILETIME, tens of thousands of years ahead; it must come out
        // as no date rather than as a wrapped or absurd one.
        QCOMPARE(LocalTime(~0ULL, kAmsterdam), outlook::NoDate());
    }

    void subjectPrefixMarker()
    {
        // The two control characters in front go, while the visible prefix stays: the result is
        // "RE: Lunch" and not "Lunch". A subject without the marker passes unchanged.
        QCOMPARE(CleanSubject(QString(QChar(0x0001)) + QChar(0x0004) + QStringLiteral("RE: Lunch")), QStringLiteral("RE: Lunch"));
        QCOMPARE(CleanSubject(QStringLiteral("Lunch")), QStringLiteral("Lunch"));
    }

    void mailFields()
    {
        FakeMessage message = OfClass("IPM.Note");
        message.props.Set(Tag(0x0037), QStringLiteral("Harbour figures"))
            .Set(Tag(0x0042), QStringLiteral("Marta on behalf"))
            .Set(Tag(0x0E06), FileTimeOf(QDateTime(QDate(2026, 1, 5), QTime(9, 2), Qt::UTC)))
            .Set(NamedString(kPublicStrings, "Keywords"), QStringList{QStringLiteral("Work"), QString(), QStringLiteral("Harbour")});
        // The types are mixed on purpose. To must gather both entries of type 1 in table order,
        // giving "Robin; Ada", and the entry of type 3 must show up in neither To nor CC.
        message.recipients = {{QStringLiteral("Robin"), 1}, {QStringLiteral("Jonas"), 2}, {QStringLiteral("Ada"), 1}, {QStringLiteral("Hidden"), 3}};
        auto mail = Make(message);
        QCOMPARE(mail->ClassName(), QStringLiteral("MailItem"));
        QCOMPARE(mail->Text(Prop::Subject), QStringLiteral("Harbour figures"));
        // No PR_SENDER_NAME: the name it was sent as; no display lists: the recipient table.
        QCOMPARE(mail->Text(Prop::SenderName), QStringLiteral("Marta on behalf"));
        QCOMPARE(mail->Text(Prop::To), QStringLiteral("Robin; Ada"));
        QCOMPARE(mail->Text(Prop::CC), QStringLiteral("Jonas"));
        // The empty keyword in the middle is dropped, so no doubled comma appears. Categories are
        // joined with commas, recipients with semicolons.
        QCOMPARE(mail->Text(Prop::Categories), QStringLiteral("Work, Harbour"));
        QCOMPARE(mail->Text(Prop::EntryID), QStringLiteral("00000000AB"));
        // Stored as 09:02 UTC, an hour earlier than Amsterdam in January.
        QCOMPARE(mail->Date(Prop::ReceivedTime), QDateTime(QDate(2026, 1, 5), QTime(10, 2), kAmsterdam));
        // A property that a mail has but this message does not store gives an empty value and does
        // not throw.
        QCOMPARE(mail->Date(Prop::CreationTime), outlook::NoDate());
        QCOMPARE(mail->Text(Prop::Body), QString());

        // With the direct properties present they win over both fallbacks: the sender name over
        // the name it was sent as, and the stored display list over the recipient table, which
        // still holds Robin and Ada.
        message.props.Set(Tag(0x0C1A), QStringLiteral("Marta")).Set(Tag(0x0E04), QStringLiteral("Robin Ashford"));
        mail = Make(message);
        QCOMPARE(mail->Text(Prop::SenderName), QStringLiteral("Marta"));
        QCOMPARE(mail->Text(Prop::To), QStringLiteral("Robin Ashford"));
        // A property that does not belong to the kind of item throws, unlike one that is merely
        // not stored. Callers can tell the two apart.
        for (Prop prop : {Prop::Start, Prop::DueDate, Prop::Birthday})
            QVERIFY_EXCEPTION_THROWN(mail->Date(prop), outlook::Error);
        QVERIFY_EXCEPTION_THROWN(mail->Text(Prop::FileAs), outlook::Error);
    }

    // The plain body first, then the HTML body, then the RTF one, each as text with LF line ends.
    void bodies_data()
    {
        // The plain and HTML columns are QVariants so that a row can tell absent (invalid) from
        // empty, and can give the HTML as bytes or as a string.
        QTest::addColumn<QVariant>("plain");
        QTest::addColumn<QVariant>("html");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("body");
        const QVariant none;
        // All three bodies are present with different text, so the result shows which one was
        // taken; it also shows CRLF becoming LF.
        QTest::newRow("plain wins") << QVariant(QStringLiteral("Hello\r\nthere")) << QVariant(QByteArray("<p>other</p>")) << 0
                                    << QByteArray("{\\rtf1 rtf}") << "Hello\nthere";
        // QVariant(QString()) is valid although its string is null, so bodies() does store it. An
        // empty plain body must count as none and let the HTML through; its two paragraphs become
        // two lines with no line end after the last.
        QTest::newRow("empty plain falls through") << QVariant(QString()) << QVariant(QByteArray("<p>Hi</p><p>you</p>")) << 0
                                                   << QByteArray() << "Hi\nyou";
        // In code page 28591 (ISO 8859-1) the bytes fc and df are ü and ß. The literal is split
        // before the e because a hex escape would otherwise take it in as another digit.
        QTest::newRow("HTML in its code page") << none << QVariant(QByteArray("<b>Gr\xfc\xdf" "e</b>")) << 28591 << QByteArray()
                                               << QString::fromUtf8("Grüße");
        // The bytes are UTF-8 while the message names 28591. The charset declared in the HTML must
        // win, or each of the two letters would turn into two wrong characters.
        QTest::newRow("HTML declaring its charset") << none << QVariant(QByteArray("<meta charset=utf-8><p>Gr\xc3\xbc\xc3\x9f" "e</p>"))
                                                    << 28591 << QByteArray() << QString::fromUtf8("Grüße");
        // Here the HTML is a QString, which FakeProps gives through String() and not through
        // Binary(), so the mapping has to try both.
        QTest::newRow("HTML stored as text") << none << QVariant(QStringLiteral("<div>a&amp;b</div>")) << 0 << QByteArray() << "a&b";
        QTest::newRow("RTF last") << none << none << 0 << QByteArray("{\\rtf1\\ansi Line one\\par Line two}") << "Line one\nLine two";
        QTest::newRow("none") << none << none << 0 << QByteArray() << "";
    }
    void bodies()
    {
        QFETCH(QVariant, plain);
        QFETCH(QVariant, html);
        QFETCH(int, codePage);
        QFETCH(QByteArray, rtf);
        QFETCH(QString, body);
        FakeMessage message = OfClass("IPM.Note");
        if (plain.isValid())
            message.props.Set(Tag(0x1000), plain);
        if (html.isValid())
            message.props.Set(Tag(0x1013), html);
        // 0 in a row means that no code page is stored; the cast makes it the type that Integer()
        // looks for.
        if (codePage != 0)
            message.props.Set(Tag(0x3FDE), qlonglong(codePage));
        if (!rtf.isEmpty())
            message.rtf = rtf;
        QCOMPARE(Make(message)->Text(Prop::Body), body);
    }

    void contactFields()
    {
        FakeMessage message = OfClass("IPM.Contact");
        // One table drives both loops below: it gives the key to store under, the property to read
        // back and the value. All fields are stored before the first is read, so one that picks up
        // its neighbour's value shows. The home address uses tags, the business address named
        // properties.
        const struct {
            Prop prop;
            PropKey key;
            const char* value;
        } fields[] = {
            {Prop::FileAs, Named(kAddressSet, 0x8005), "Kowalczyk, Marta"},
            {Prop::HomeTelephoneNumber, Tag(0x3A09), "+31 10 1"},
            {Prop::MobileTelephoneNumber, Tag(0x3A1C), "+31 6 2"},
            {Prop::BusinessTelephoneNumber, Tag(0x3A08), "+31 10 3"},
            {Prop::LastName, Tag(0x3A11), "Kowalczyk"},
            {Prop::MiddleName, Tag(0x3A44), "Anna"},
            {Prop::FirstName, Tag(0x3A06), "Marta"},
            {Prop::Initials, Tag(0x3A0A), "M.A.K."},
            {Prop::HomeFaxNumber, Tag(0x3A25), "+31 10 4"},
            {Prop::HomeAddressStreet, Tag(0x3A5D), "Kade 1"},
            {Prop::HomeAddressPostalCode, Tag(0x3A5B), "3011 AA"},
            {Prop::HomeAddressCity, Tag(0x3A59), "Rotterdam"},
            {Prop::HomeAddressState, Tag(0x3A5C), "ZH"},
            {Prop::HomeAddressCountry, Tag(0x3A5A), "Netherlands"},
            {Prop::PersonalHomePage, Tag(0x3A50), "https://marta.example"},
            {Prop::Email1Address, Named(kAddressSet, 0x8083), "marta@example.org"},
            {Prop::Email2Address, Named(kAddressSet, 0x8093), "mk@example.net"},
            {Prop::CompanyName, Tag(0x3A16), "Lindenhoff"},
            {Prop::Department, Tag(0x3A18), "Harbour"},
            {Prop::BusinessFaxNumber, Tag(0x3A24), "+31 10 5"},
            {Prop::BusinessAddressStreet, Named(kAddressSet, 0x8045), "Werf 2"},
            {Prop::BusinessAddressCity, Named(kAddressSet, 0x8046), "Delft"},
            {Prop::BusinessAddressState, Named(kAddressSet, 0x8047), "ZH"},
            {Prop::BusinessAddressPostalCode, Named(kAddressSet, 0x8048), "2611 BB"},
            {Prop::BusinessAddressCountry, Named(kAddressSet, 0x8049), "Netherlands"},
            {Prop::BusinessAddressPostOfficeBox, Named(kAddressSet, 0x804A), "PO 12"},
            {Prop::BusinessHomePage, Tag(0x3A51), "https://lindenhoff.example"},
        };
        for (const auto& field : fields)
            message.props.Set(field.key, QString::fromUtf8(field.value));
        // The named birthday is a wall-clock date: midnight UTC is read as midnight in Amsterdam,
        // not as 01:00.
        message.props.Set(Named(kAddressSet, 0x80DE), FileTimeOf(QDateTime(QDate(1980, 3, 15), QTime(0, 0), Qt::UTC)));
        auto contact = Make(message);
        QCOMPARE(contact->ClassName(), QStringLiteral("ContactItem"));
        for (const auto& field : fields)
            QCOMPARE(contact->Text(field.prop), QString::fromUtf8(field.value));
        QCOMPARE(contact->Date(Prop::Birthday), QDateTime(QDate(1980, 3, 15), QTime(0, 0), kAmsterdam));

        // A work address kept only in the plain address fields; a birthday only in UTC.
        FakeMessage plain = OfClass("IPM.Contact");
        plain.props.Set(Tag(0x3A29), QStringLiteral("Werf 2")).Set(Tag(0x3A27), QStringLiteral("Delft"));
        // This tag holds a real instant instead: 23:00 UTC on the 14th is midnight of the 15th in
        // Amsterdam. Both birthdays must end on the same date, although one is converted and the
        // other is not.
        plain.props.Set(Tag(0x3A42), FileTimeOf(QDateTime(QDate(1980, 3, 14), QTime(23, 0), Qt::UTC)));
        contact = Make(plain);
        QCOMPARE(contact->Text(Prop::BusinessAddressStreet), QStringLiteral("Werf 2"));
        QCOMPARE(contact->Text(Prop::BusinessAddressCity), QStringLiteral("Delft"));
        QCOMPARE(contact->Text(Prop::FileAs), QString());
        QCOMPARE(contact->Date(Prop::Birthday), QDateTime(QDate(1980, 3, 15), QTime(0, 0), kAmsterdam));

        FakeMessage group = OfClass("IPM.DistList");
        // A group has no file-as property here; its display name serves in its place. The kind
        // still limits what can be asked, so SenderName throws.
        group.props.Set(Tag(0x3001), QStringLiteral("Harbour team"));
        QCOMPARE(Make(group)->Text(Prop::FileAs), QStringLiteral("Harbour team"));
        QVERIFY_EXCEPTION_THROWN(Make(group)->Text(Prop::SenderName), outlook::Error);
    }

    void taskFields()
    {
        FakeMessage message = OfClass("IPM.Task");
        // The dates are midnight in UTC and must stay midnight of the same day in the local zone.
        // The value types matter too: the fraction is a double for Real(), the others are
        // qlonglong for Integer().
        message.props.Set(Named(kTaskSet, 0x8105), FileTimeOf(QDateTime(QDate(2026, 2, 1), QTime(0, 0), Qt::UTC)))
            .Set(Named(kTaskSet, 0x8104), FileTimeOf(QDateTime(QDate(2026, 1, 20), QTime(0, 0), Qt::UTC)))
            .Set(Named(kTaskSet, 0x8101), qlonglong(1))
            .Set(Named(kTaskSet, 0x8102), 0.255)
            .Set(Named(kTaskSet, 0x8111), qlonglong(90));
        auto task = Make(message);
        QCOMPARE(task->ClassName(), QStringLiteral("TaskItem"));
        QCOMPARE(task->Date(Prop::DueDate), QDateTime(QDate(2026, 2, 1), QTime(0, 0), kAmsterdam));
        QCOMPARE(task->Date(Prop::StartDate), QDateTime(QDate(2026, 1, 20), QTime(0, 0), kAmsterdam));
        QCOMPARE(task->Date(Prop::DateCompleted), outlook::NoDate());
        QCOMPARE(task->Number(Prop::Status), 1);
        // The share done is stored as a fraction and read as a rounded percentage: 0.255 is 25.5
        // percent and gives 26, where cutting off would give 25.
        QCOMPARE(task->Number(Prop::PercentComplete), 26);
        QCOMPARE(task->Number(Prop::TotalWork), 90);
        QVERIFY(!task->Flag(Prop::Complete));

        // Complete follows the status when the flag is missing; a missing status is 0.
        FakeMessage done = OfClass("IPM.Task");
        // Status 2 is complete, and no flag is stored. The 7.0 is out of range on purpose: as a
        // fraction it means 700 percent, which must be held to 100.
        done.props.Set(Named(kTaskSet, 0x8101), qlonglong(2)).Set(Named(kTaskSet, 0x8102), 7.0);
        QVERIFY(Make(done)->Flag(Prop::Complete));
        QCOMPARE(Make(done)->Number(Prop::PercentComplete), 100);
        QCOMPARE(Make(OfClass("IPM.Task"))->Number(Prop::Status), 0);
        QVERIFY_EXCEPTION_THROWN(Make(done)->Text(Prop::Location), outlook::Error);
    }

    void appointmentFields()
    {
        FakeMessage message = OfClass("IPM.Appointment");
        const QDateTime start(QDate(2026, 2, 3), QTime(7, 30), Qt::UTC);
        // Start and end are true instants, so unlike task dates they move with the zone: 07:30 UTC
        // is 08:30 in Amsterdam in February. No duration is stored, which makes the item work it
        // out.
        message.props.Set(Named(kAppointmentSet, 0x820D), FileTimeOf(start))
            .Set(Named(kAppointmentSet, 0x820E), FileTimeOf(start.addSecs(45 * 60)))
            .Set(Named(kAppointmentSet, 0x8208), QStringLiteral("Tandartspraktijk"))
            .Set(Named(kAppointmentSet, 0x8205), qlonglong(1))
            .Set(Named(kCommonSet, 0x853A), QStringList{QStringLiteral("Marta"), QStringLiteral("Jonas")})
            .Set(Tag(0x0E03), QStringLiteral("Ada"));
        // The two lists of attendees come from different places in this test: the required one has
        // no display list and falls back to the recipient table, the optional one is the stored CC
        // list.
        message.recipients = {{QStringLiteral("Robin"), 1}};
        auto appointment = Make(message);
        QCOMPARE(appointment->Date(Prop::Start), QDateTime(QDate(2026, 2, 3), QTime(8, 30), kAmsterdam));
        // Without a stored duration: the minutes from start to end.
        QCOMPARE(appointment->Number(Prop::Duration), 45);
        QCOMPARE(appointment->Number(Prop::BusyStatus), 1);
        QVERIFY(!appointment->Flag(Prop::AllDayEvent));
        QCOMPARE(appointment->Text(Prop::Location), QStringLiteral("Tandartspraktijk"));
        QCOMPARE(appointment->Text(Prop::RequiredAttendees), QStringLiteral("Robin"));
        QCOMPARE(appointment->Text(Prop::OptionalAttendees), QStringLiteral("Ada"));
        auto links = appointment->GetLinks();
        // The names of the linked contacts become one link each, in stored order, and Item()
        // counts from 1, so the second is Jonas.
        QCOMPARE(links->Count(), 2);
        QCOMPARE(links->Item(2)->Name(), QStringLiteral("Jonas"));
        // A series that cannot say where it ends is taken as one without end.
        message.props.Set(Named(kAppointmentSet, 0x8223), qlonglong(1));
        QVERIFY(Make(message)->Flag(Prop::IsRecurring));
        QCOMPARE(Make(message)->Date(Prop::PatternEndDate), outlook::NoDate());
        // A missing busy status reads as 2, not 0, so it cannot be treated like other missing
        // numbers. A missing duration with no start or end to count from is 0.
        QCOMPARE(Make(OfClass("IPM.Appointment"))->Number(Prop::BusyStatus), 2);
        QCOMPARE(Make(OfClass("IPM.Appointment"))->Number(Prop::Duration), 0);
    }

    void journalFields()
    {
        FakeMessage message = OfClass("IPM.Activity");
        // No end is stored, so the 25 minutes must come from the duration property itself.
        // Companies and contacts are both string lists, but the first is read as text joined with
        // semicolons and the second as links.
        message.props.Set(Named(kLogSet, 0x8700), QStringLiteral("Phone call"))
            .Set(Named(kLogSet, 0x8706), FileTimeOf(QDateTime(QDate(2026, 1, 6), QTime(13, 0), Qt::UTC)))
            .Set(Named(kLogSet, 0x8707), qlonglong(25))
            .Set(Named(kCommonSet, 0x8539), QStringList{QStringLiteral("Lindenhoff"), QStringLiteral("Werf")})
            .Set(Named(kCommonSet, 0x853A), QStringList{QStringLiteral("Marta")});
        auto journal = Make(message);
        QCOMPARE(journal->ClassName(), QStringLiteral("JournalItem"));
        QCOMPARE(journal->Text(Prop::Type), QStringLiteral("Phone call"));
        QCOMPARE(journal->Date(Prop::Start), QDateTime(QDate(2026, 1, 6), QTime(14, 0), kAmsterdam));
        QCOMPARE(journal->Number(Prop::Duration), 25);
        QCOMPARE(journal->Text(Prop::Companies), QStringLiteral("Lindenhoff; Werf"));
        QCOMPARE(journal->GetLinks()->Item(1)->Name(), QStringLiteral("Marta"));
    }

    void noteSubjectIsItsFirstLine()
    {
        FakeMessage message = OfClass("IPM.StickyNote");
        // No subject is stored, and the first line has spaces on both sides and a CRLF after it.
        // The derived subject loses all of these, while the body keeps its spaces and its last
        // line end and changes CRLF to LF.
        message.props.Set(Tag(0x1000), QStringLiteral("  Boat checklist \r\nLife jackets\r\n"));
        auto note = Make(message);
        QCOMPARE(note->ClassName(), QStringLiteral("NoteItem"));
        QCOMPARE(note->Text(Prop::Subject), QStringLiteral("Boat checklist"));
        QCOMPARE(note->Text(Prop::Body), QStringLiteral("  Boat checklist \nLife jackets\n"));
        // A stored subject wins over the first line of the body.
        message.props.Set(Tag(0x0037), QStringLiteral("Stored subject"));
        QCOMPARE(Make(message)->Text(Prop::Subject), QStringLiteral("Stored subject"));
    }

    void attachmentKinds()
    {
        FakeMessage message = OfClass("IPM.Note");
        auto data = std::make_shared<FakeAttachment>();
        // Both a short 8.3 name and a long name are stored; the long one must be used.
        data->props.Set(Tag(0x3704), QStringLiteral("COSTS~1.CSV")).Set(Tag(0x3707), QStringLiteral("costs 2026.csv"));
        data->data = "a;b\n1;2\n";
        auto unnamed = std::make_shared<FakeAttachment>();
        auto reference = std::make_shared<FakeAttachment>();
        reference->kind = MapiAttachment::Kind::Reference;
        // The reference has a display name, so its empty file name below comes from its kind and
        // not from a lack of properties.
        reference->props.Set(Tag(0x3001), QStringLiteral("on the share.docx"));
        auto forwarded = std::make_shared<FakeAttachment>();
        forwarded->kind = MapiAttachment::Kind::Message;
        forwarded->attached = std::make_shared<FakeMessage>(OfClass("IPM.Note"));
        forwarded->attached->props.Set(Tag(0x0037), QStringLiteral("Site plan"))
            .Set(Tag(0x0C1A), QStringLiteral("Jonas"))
            .Set(Tag(0x0E04), QStringLiteral("Marta"))
            .Set(Tag(0x0039), FileTimeOf(QDateTime(QDate(2026, 1, 2), QTime(8, 0), Qt::UTC)))
            .Set(Tag(0x1000), QStringLiteral("See the plan.\r\n"));
        // The order here fixes the numbers used below, from 1 for the data attachment to 4 for the
        // forwarded message.
        message.attachments = {data, unnamed, reference, forwarded};

        // The item is a temporary and is gone after this statement, so the attachments must stay
        // usable without it.
        auto attachments = Make(message)->GetAttachments();
        QCOMPARE(attachments->Count(), 4);
        // Saves one attachment into a fresh buffer, so nothing from an earlier call is left in the
        // result.
        const auto saved = [&](int index) {
            QBuffer buffer;
            buffer.open(QIODevice::WriteOnly);
            attachments->Item(index)->SaveAsFile(buffer);
            return buffer.data();
        };
        QCOMPARE(attachments->Item(1)->FileName(), QStringLiteral("costs 2026.csv"));
        QCOMPARE(saved(1), QByteArray("a;b\n1;2\n"));
        QCOMPARE(attachments->Item(2)->FileName(), QStringLiteral("attachment"));
        // A reference has no content in the file: no name, so the writer passes it over.
        QCOMPARE(attachments->Item(3)->FileName(), QString());
        // Saving a reference writes nothing and does not throw.
        QCOMPARE(saved(3), QByteArray());
        QCOMPARE(attachments->Item(4)->FileName(), QStringLiteral("Site plan.txt"));
        // A forwarded message is saved as text: header lines with tabs, an empty line, then the
        // body with LF line ends. 08:00 UTC is written as 09:00 with the day first, so the zone of
        // the outer item also reaches the message inside it.
        QCOMPARE(saved(4), QByteArray("From:\tJonas\nSent:\t02/01/2026 09:00\nTo:\tMarta\nSubject:\tSite plan\n\nSee the plan.\n"));
        // Numbering runs from 1 to Count(); 0 and 5 are the nearest values outside it on either
        // side.
        QVERIFY_EXCEPTION_THROWN(attachments->Item(0), outlook::Error);
        QVERIFY_EXCEPTION_THROWN(attachments->Item(5), outlook::Error);
    }

    // The 8-bit text of old files and HTML bodies, by the code page Outlook names.
    void codePages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("Cyrillic") << 1251 << QByteArray("\xcf\xf0\xe8") << QString::fromUtf8("При");
        QTest::newRow("Greek") << 1253 << QByteArray("\xc1\xe8") << QString::fromUtf8("Αθ");
        // In ISO 8859-2 these two bytes are control characters, so the row tells the Windows page
        // from its ISO relative.
        QTest::newRow("Central European") << 1250 << QByteArray("\x8a\x9e") << QString::fromUtf8("Šž");
        // Each character takes two bytes here, 93 fa and 96 7b, so the codec must read them in
        // pairs.
        QTest::newRow("Japanese") << 932 << QByteArray("\x93\xfa\x96\x7b") << QString::fromUtf8("日本");
        QTest::newRow("UTF-8") << 65001 << QByteArray("\xc3\xa9") << QString::fromUtf8("é");
        // Byte 80 lies outside ASCII; in Windows-1252 it is the euro sign, so such text keeps its
        // character.
        QTest::newRow("US-ASCII, read as its Windows superset") << 20127 << QByteArray("\x80") << QString::fromUtf8("€");
    }
    void codePages()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QTextCodec* codec = CodecForCodePage(page);
        // Ends the row here when no codec is found, before the pointer is used.
        QVERIFY(codec);
        QCOMPARE(codec->toUnicode(bytes), text);
        // An unknown page gives null, so callers have to check before decoding.
        QVERIFY(!CodecForCodePage(12345));
    }

    void rtfText_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        // The name in the font table must not leak into the text, and the space after a control
        // word belongs to the word: "One\tab two" has no space after the tab. Both \par and \line
        // end a line.
        QTest::newRow("paragraphs and tabs") << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 One\\tab two\\par Three\\line four}")
                                             << "One\ttwo\nThree\nfour";
        QTest::newRow("code page bytes") << QByteArray("{\\rtf1\\ansi\\ansicpg1252 Gr\\'fc\\'dfe}") << QString::fromUtf8("Grüße");
        QTest::newRow("other code page") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}") << QString::fromUtf8("При");
        QTest::newRow("unicode with fallback") << QByteArray("{\\rtf1\\uc1 caf\\u233?s \\uc2\\u8364\\'80\\'80!}")
                                               << QString::fromUtf8("cafés €!");
        QTest::newRow("escaped braces") << QByteArray("{\\rtf1 a\\{b\\}c\\\\d}") << "a{b}c\\d";
        // Groups marked with \* are dropped, and so are known ones without the mark, such as the
        // document info and the colour table.
        QTest::newRow("ignored destinations") << QByteArray("{\\rtf1{\\*\\generator Riched20;}{\\info{\\title T}}{\\colortbl;\\red0;}Body}")
                                              << "Body";
        // The instruction holding the link target is dropped, while the visible text of the field
        // is kept.
        QTest::newRow("field result kept") << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt site}}}") << "site";
        // HTML carried inside RTF. The tags sit in the htmltag groups, and what lies between
        // \htmlrtf and \htmlrtf0 is for RTF readers and is skipped. What remains reads as
        // <b>Bold</b><br>next&amp;, hence one line break and a plain &. Were the skipped \par kept
        // as well, there would be two breaks.
        QTest::newRow("wrapped HTML")
            << QByteArray("{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag50 <body>}\\htmlrtf {\\b\\htmlrtf0 "
                          "{\\*\\htmltag84 <b>}Bold{\\*\\htmltag92 </b>}\\htmlrtf }\\htmlrtf0 {\\*\\htmltag64 <br>}\\htmlrtf \\par\\htmlrtf0 "
                          "next&amp;{\\*\\htmltag58 </body>}}")
            << "Bold\nnext&";
        // \bin3 announces three raw bytes after its space. They are {}} here, and counting them as
        // braces would close the document before the b.
        QTest::newRow("binary skipped") << QByteArray("{\\rtf1 a\\bin3 {}}b}") << "ab";
        // The length is past the end of the data and too large for 32 bits; the rest is dropped
        // and the text read so far is kept.
        QTest::newRow("binary past the end") << QByteArray("{\\rtf1 a\\bin99999999999 b}") << "a";
        // The input ends in the middle of an escape, with no hex digits to read. The text before
        // it is returned, with its last space.
        QTest::newRow("cut short") << QByteArray("{\\rtf1 unfinished \\'") << "unfinished ";
        // Without an RTF header the bytes are returned as text instead of giving nothing.
        QTest::newRow("not RTF") << QByteArray("plain") << "plain";
    }
    void rtfText()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QCOMPARE(RtfToText(rtf), text);
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPstMapping)
#include "tst_pst_mapping.moc"
