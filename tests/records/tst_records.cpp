/*
 * Checks how the six kinds of item become binary export records. Most tests build an item in
 * memory, pass it through WriteWith to the writer of its kind, and compare the result flag, the
 * messages shown, the raw bytes or the record read back. One test takes the longer way through
 * ExportBin into an export file on disk and parses that file again. The tables of kinds, full
 * items and failing steps are constant and shared; rows refer to them by name or index, so a
 * kind's name must be spelled the same in each table. Every test builds its own items and scripted
 * messages, so the tests do not depend on their order.
 */
#include "common/Clock.h"
#include "common/ProgramState.h"
#include "export/ExportFile.h"
#include "format/ExportReader.h"
#include "format/FileFormat.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"
#include "tests/format/FailingDevice.h"
#include "tests/records/RecordTest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <vector>

using namespace tw;
using namespace tw::test;
using outlook::Prop;

namespace {

// The date and time are taken as local time, since no zone is given. Day and month must not be
// confused in the expected texts: At(2024, 3, 5, 9, 30) is expected as "05/03/2024 09:30", day
// first.
QDateTime At(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

// Ties together what a test needs to run one kind: the class name to create the item with, the
// function that writes it, the code behind its kind byte and field table, and the start of its
// error message.
struct KindWriter {
    const char* kind;  // its name, as the rows are named
    const char* className;
    // Takes the record context and an item pointer, which may be null, and returns false when the
    // record was not completed.
    Writer writer;
    ItemKind code;
    // A failed read or write shows this text followed by the error's own, as in "Error in task
    // item: Busy". The journal's wording lacks the word "item", so the prefix cannot be built from
    // the kind's name.
    const char* prefix;
};

const std::vector<KindWriter>& Kinds()
{
    // Built on the first call and kept until the program ends, so the references that KindNamed
    // hands out stay valid.
    static const std::vector<KindWriter> kinds = {
        {"MAIL", "MailItem", &WriteMailItem, ItemKind::Mail, "Error in mail item: "},
        {"APPOINTMENT", "AppointmentItem", &WriteAppointmentItem, ItemKind::Appointment, "Error in appointment item: "},
        {"CONTACT", "ContactItem", &WriteContactItem, ItemKind::Contact, "Error in contact item: "},
        {"TASK", "TaskItem", &WriteTaskItem, ItemKind::Task, "Error in task item: "},
        {"JOURNAL", "JournalItem", &WriteJournalItem, ItemKind::Journal, "Error in journal: "},
        {"NOTE", "NoteItem", &WriteNoteItem, ItemKind::Note, "Error in note item: "},
    };
    return kinds;
}

// Looks a kind up by its exact, case-sensitive name. An unknown name throws instead of returning a
// default, so a misspelt name in a test table cannot quietly test another kind.
const KindWriter& KindNamed(const QString& kind)
{
    for (const KindWriter& k : Kinds())
        if (kind == QLatin1String(k.kind))
            return k;
    throw std::out_of_range("no such kind");
}

// The contact's text properties, in the order of its labels "File as" to "Categories".
const std::vector<Prop>& ContactTexts()
{
    // The order matters twice: the full contact expects its fields in this order, and
    // contactWithOnlyAName counts on FirstName standing seventh. With the birthday and the notes
    // after them, these 28 properties make up the 30 fields of a contact.
    static const std::vector<Prop> props = {
        Prop::FileAs, Prop::HomeTelephoneNumber, Prop::MobileTelephoneNumber,
        Prop::BusinessTelephoneNumber, Prop::LastName, Prop::MiddleName, Prop::FirstName,
        Prop::Initials, Prop::HomeFaxNumber, Prop::HomeAddressStreet, Prop::HomeAddressPostalCode,
        Prop::HomeAddressCity, Prop::HomeAddressState, Prop::HomeAddressCountry,
        Prop::PersonalHomePage, Prop::Email1Address, Prop::Email2Address, Prop::CompanyName,
        Prop::Department, Prop::BusinessFaxNumber, Prop::BusinessAddressStreet,
        Prop::BusinessAddressCity, Prop::BusinessAddressState, Prop::BusinessAddressCountry,
        Prop::BusinessAddressPostalCode, Prop::BusinessAddressPostOfficeBox, Prop::BusinessHomePage,
        Prop::Categories};
    return props;
}

// One item of each kind with every property the record reads, and the record's fields.
struct FullItem {
    const char* kind;
    // Sets the properties on an item that already has its class, so that the same table entry can
    // fill a fresh item in each run.
    std::function<void(memory::MemoryItem&)> fill;
    // The expected texts by position. An entry has to change together with the values set in fill
    // and with the field order of the writer.
    QStringList fields;
};

const std::vector<FullItem>& FullItems()
{
    static const std::vector<FullItem> items = {
        {"MAIL",
         [](memory::MemoryItem& it) {
             // The entry ID has 39 characters, and the expected field holds just the last 15,
             // "0123456789ABCDE". The same 15 characters come back in the name of the saved
             // attachment.
             it.Set(Prop::SenderName, "Ann Sender").Set(Prop::To, "bob@example.org")
                 .Set(Prop::Subject, "Quarterly figures").Set(Prop::CreationTime, At(2024, 3, 5, 9, 30))
                 .Set(Prop::CC, "cy@example.org").Set(Prop::Body, "See the sheet.")
                 .Set(Prop::EntryID, "00000000AAAABBBBCCCCDDDD0123456789ABCDE")
                 .AddAttachment("sheet.xls", "1234");
         },
         Texts({"Ann Sender", "bob@example.org", "Quarterly figures", "05/03/2024 09:30", "cy@example.org",
          "See the sheet.", "sheet.xls", "0123456789ABCDE"})},
        {"APPOINTMENT",
         [](memory::MemoryItem& it) {
             // Each source of attendees gets one name, so the single expected field "Ann; Bob; Cy"
             // also fixes the order: links, then required, then optional. The busy status is
             // expected as its bare number, the all-day flag as a word.
             it.Set(Prop::Subject, "Planning").Set(Prop::Start, At(2024, 3, 5, 14, 0))
                 .Set(Prop::End, At(2024, 3, 5, 15, 30)).Set(Prop::Duration, 90)
                 .Set(Prop::AllDayEvent, false).Set(Prop::Location, "Room 4").AddLink("Ann")
                 .Set(Prop::RequiredAttendees, "Bob").Set(Prop::OptionalAttendees, "Cy")
                 .Set(Prop::BusyStatus, 2).Set(Prop::Body, "Agenda").Set(Prop::Categories, "Work");
         },
         Texts({"Planning", "05/03/2024 14:00", "05/03/2024 15:30", "1h 30m", "No", "Room 4", "Ann; Bob; Cy",
          "2", "Agenda", "Work"})},
        {"CONTACT",
         [](memory::MemoryItem& it) {
             // Each text property holds its own name as its value. Two properties swapped in the
             // writer therefore show up as two wrong fields, which equal sample texts would hide.
             for (Prop prop : ContactTexts())
                 it.Set(prop, outlook::PropName(prop));
             it.Set(Prop::Birthday, At(1980, 7, 14, 6, 45)).Set(Prop::Body, "Met at the fair");
         },
         [] {
             // Runs once, while the table is built. The fields come from the same list that fill
             // uses, then the birthday and the notes, the last two fields of a contact.
             QStringList fields;
             for (Prop prop : ContactTexts())
                 fields << outlook::PropName(prop);
             return fields << QStringLiteral("14/07/1980 06:45") << QStringLiteral("Met at the fair");
         }()},
        {"TASK",
         [](memory::MemoryItem& it) {
             // A total work of 0 is expected as "0" and not as an empty field, and Complete as
             // "1", unlike the "Yes" or "No" of an appointment's all-day flag. The four dates
             // differ, so a mix-up among them is noticed.
             it.Set(Prop::Subject, "File taxes").Set(Prop::DueDate, At(2024, 3, 10, 17, 0))
                 .Set(Prop::StartDate, At(2024, 3, 4, 8, 0)).Set(Prop::Status, 2)
                 .Set(Prop::Complete, true).Set(Prop::DateCompleted, At(2024, 3, 9, 12, 15))
                 .Set(Prop::TotalWork, 0).Set(Prop::PercentComplete, 100)
                 .Set(Prop::CreationTime, At(2024, 3, 1, 10, 0)).Set(Prop::Body, "Forms")
                 .Set(Prop::Categories, "Home");
         },
         Texts({"File taxes", "10/03/2024 17:00", "04/03/2024 08:00", "2", "1", "09/03/2024 12:15", "0", "100",
          "01/03/2024 10:00", "Forms", "Home"})},
        {"JOURNAL",
         [](memory::MemoryItem& it) {
             // The creation time is later than the start, so swapping the two fields would fail
             // the test. Here the links alone fill the field of names, with no required or
             // optional attendees to join.
             it.Set(Prop::Subject, "Call with Ann").Set(Prop::Type, "Phone call").AddLink("Ann")
                 .AddLink("Bob").Set(Prop::Start, At(2024, 3, 5, 11, 0))
                 .Set(Prop::CreationTime, At(2024, 3, 5, 11, 45)).Set(Prop::Duration, 45)
                 .Set(Prop::Companies, "Acme").Set(Prop::Body, "Talked").Set(Prop::Categories, "Sales");
         },
         Texts({"Call with Ann", "Phone call", "Ann; Bob", "05/03/2024 11:00", "05/03/2024 11:45", "0h 45m",
          "Acme", "Talked", "Sales"})},
        {"NOTE",
         [](memory::MemoryItem& it) {
             it.Set(Prop::Subject, "Idea").Set(Prop::CreationTime, At(2024, 3, 5, 9, 30)).Set(Prop::Body, "Text");
         },
         Texts({"Idea", "05/03/2024 09:30", "Text"})},
    };
    return items;
}

// The index of a kind's body field ("Body", or "Notes" for a contact).
int BodyField(ItemKind code)
{
    const QStringList& labels = twf::FieldTableOf(code)->labels;
    const int body = labels.indexOf(QStringLiteral("Body"));
    return body >= 0 ? body : labels.indexOf(QStringLiteral("Notes"));
}

// Builds the expected text of a body that was too long: its first kBodyTextKeep UTF-16 units, then
// the marker. The marker comes on top of the kept text. Use it for longer bodies only, as a
// shorter one would get the marker too.
QString Marked(const QString& text)
{
    return text.left(kBodyTextKeep) + QLatin1String(kTruncatedMarker);
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. It
// pairs a test with its rows by the suffix "_data"; renaming one without the other leaves QFETCH
// without its columns.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void everyFieldInLabelOrder_data();
    void everyFieldInLabelOrder();
    void missingItemWritesTheEmptyRecord_data();
    void missingItemWritesTheEmptyRecord();
    void appointmentDuration_data();
    void appointmentDuration();
    void journalDuration_data();
    void journalDuration();
    void journalDurationOutsideSixteenBitsEndsTheRecord_data();
    void journalDurationOutsideSixteenBitsEndsTheRecord();
    void attendeeList_data();
    void attendeeList();
    void allDayAppointment();
    void openTaskWithoutDates();
    void contactWithOnlyAName();
    void bodyIsCutAfter32500_data();
    void bodyIsCutAfter32500();
    void noteSubjectIsCutToItsField_data();
    void noteSubjectIsCutToItsField();
    void failingReadEndsTheRecord_data();
    void failingReadEndsTheRecord();
    void failingWriteEndsTheRecord_data();
    void failingWriteEndsTheRecord();
    void kindWithoutWriterIsShown_data();
    void kindWithoutWriterIsShown();
};

// Each kind through the run's seam into a real export file, read back by the reader.
void TestRecords::everyFieldInLabelOrder_data()
{
    // The row carries an index, so the test data stays a plain int while the filling function
    // stays in the table. The cast below is needed because Qt Test compares the type of a value
    // with that of its column.
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < FullItems().size(); ++i)
        QTest::newRow(FullItems()[i].kind) << static_cast<int>(i);
}

void TestRecords::everyFieldInLabelOrder()
{
    QFETCH(int, index);
    const FullItem& full = FullItems()[static_cast<size_t>(index)];
    const KindWriter& kind = KindNamed(QLatin1String(full.kind));

    // Declared before the objects that use the directory, and so destroyed after them: the
    // settings and the export file are gone before the directory is removed.
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("settings.db")));
    ProgramState state;
    state.ProgramDir = dir.path();
    // The profile gives the export file its name, "Work.twf", and the saved attachment its first
    // part.
    state.CurrentProfile = QStringLiteral("Work");
    state.ExportActive = true;
    ScriptedUi ui;
    ui.ExpectNoMessages();
    FixedClock clock(At(2024, 3, 5, 9, 30));
    ExportFile file(state, settings, ui, clock);

    MemoryItems items;
    full.fill(items.Add(kind.className));

    // The same key must go to WriteFolderEntry and PatchBlockOffset, since it is what links the
    // offset to its folder entry.
    const QString key = QStringLiteral("\\Store\\Folder");
    QVERIFY(file.OpenExportFile());
    // The folder count is written as a placeholder first and patched once the single entry exists.
    // The block offset is patched before the item is written, as the folder's records begin at
    // that point.
    QVERIFY(file.WriteFolderCountPlaceholder());
    QVERIFY(file.WriteFolderEntry(key, kind.code, 1));
    QVERIFY(file.PatchFolderCount(1));
    QVERIFY(file.PatchBlockOffset(key));
    ExportOptions options;
    options.Att = true;
    options.AttSize = QStringLiteral("50");
    ExportBin writers(file.Writer(), ui, options);
    QVERIFY(writers.WriteItem(kind.code, items.Get().get()));
    // The file has to be closed before it is read back below, so that the whole content is on
    // disk.
    QVERIFY(file.CloseExportFile());

    QFile written(dir.filePath(QStringLiteral("Work.twf")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const twf::FileData data = twf::ReadExportFile(written.readAll());
    QCOMPARE(data.entries.size(), 1);
    QCOMPARE(data.entries[0].records.size(), 1);
    const twf::RecordData& record = data.entries[0].records[0];
    QCOMPARE(record.kind, int(twf::KindCode(kind.code)));
    QCOMPARE(record.fields, full.fields);

    // Only the mail saves its attachment, beside the export file.
    QStringList expectedFiles = {QStringLiteral("Work.twf")};
    // The expected name joins the profile, the attachment's base name and the tail of the entry
    // ID, and keeps the extension at the end: "Work", "sheet", "0123456789ABCDE", ".xls".
    if (kind.code == ItemKind::Mail)
        expectedFiles.append(QStringLiteral("Work_sheet_0123456789ABCDE.xls"));
    // The filter leaves out settings.db, which lies in the same directory. Comparing the whole
    // list also catches a file that another kind should not have saved.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("Work*")}, QDir::Files, QDir::Name), expectedFiles);
}

void TestRecords::missingItemWritesTheEmptyRecord_data()
{
    QTest::addColumn<QString>("kind");
    for (const KindWriter& k : Kinds())
        QTest::newRow(k.kind) << QString::fromLatin1(k.kind);
}

void TestRecords::missingItemWritesTheEmptyRecord()
{
    QFETCH(QString, kind);
    const KindWriter& k = KindNamed(kind);
    ScriptedUi ui;
    ui.ExpectNoMessages();
    // A null item gives false without a message, unlike a failed read, which gives false and shows
    // one.
    const Written w = WriteWith(k.writer, nullptr, ui);
    QCOMPARE(w.result, false);
    // The empty record is two bytes: the kind and a field count of 0. A record that breaks off
    // later keeps the full count of its kind instead.
    QCOMPARE(w.bytes, QByteArray(1, static_cast<char>(twf::KindCode(k.code))) + QByteArray(1, '\0'));
}

void TestRecords::appointmentDuration_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0h 0m";
    QTest::newRow("45") << 45 << "0h 45m";
    QTest::newRow("59") << 59 << "0h 59m";
    QTest::newRow("60") << 60 << "1h 0m";
    QTest::newRow("90") << 90 << "1h 30m";
    // Whole days have a form of their own, but other lengths change to days only from 1500 minutes
    // on. So 1499 is still "24h 59m", while 1500, which is 1440 + 60, becomes "1d 1h 0m".
    QTest::newRow("1440 one day") << 1440 << "1 day";
    QTest::newRow("1441 stays in hours") << 1441 << "24h 1m";
    QTest::newRow("1470") << 1470 << "24h 30m";
    QTest::newRow("1499 stays in hours") << 1499 << "24h 59m";
    QTest::newRow("1500") << 1500 << "1d 1h 0m";
    QTest::newRow("1530") << 1530 << "1d 1h 30m";
    QTest::newRow("2880 two days") << 2880 << "2 days";
    QTest::newRow("4320 three days") << 4320 << "3 days";
    // 4330 is 3 * 1440 + 10: the hours stay in the text even when they are 0.
    QTest::newRow("4330") << 4330 << "3d 0h 10m";
    // Negative lengths are not split up; the whole number stands as minutes after "0h", even for
    // exactly one day.
    QTest::newRow("negative") << -30 << "0h -30m";
    QTest::newRow("negative whole day") << -1440 << "0h -1440m";
}

void TestRecords::appointmentDuration()
{
    QFETCH(int, minutes);
    QFETCH(QString, text);
    MemoryItems items;
    // No start or end is set, so the text must come from the Duration property and not from the
    // difference of the two times.
    items.Add("AppointmentItem").Set(Prop::Duration, minutes);
    ScriptedUi ui;
    ui.ExpectNoMessages();
    const Written w = WriteWith(&WriteAppointmentItem, items.Get().get(), ui);
    QVERIFY(w.result);
    // Field 3 is the duration, after subject, start and end. For a record that is too short,
    // value() gives an empty text, so the comparison fails without an index out of range.
    QCOMPARE(w.record.fields.value(3), text);
}

void TestRecords::journalDuration_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0h 0m";
    QTest::newRow("45") << 45 << "0h 45m";
    QTest::newRow("60") << 60 << "1h 0m";
    QTest::newRow("90") << 90 << "1h 30m";
    // A journal entry counts hours without limit and has no form for days: 1440 is "24h 0m" here,
    // but "1 day" for an appointment.
    QTest::newRow("1440 no day form") << 1440 << "24h 0m";
    QTest::newRow("1500") << 1500 << "25h 0m";
    // 546 * 60 is 32760, which leaves 7 minutes. This row and the smallest value below mark the
    // ends of the range that is still written.
    QTest::newRow("32767 largest") << 32767 << "546h 7m";
    QTest::newRow("negative") << -45 << "0h -45m";
    QTest::newRow("-32768 smallest") << -32768 << "0h -32768m";
}

void TestRecords::journalDuration()
{
    QFETCH(int, minutes);
    QFETCH(QString, text);
    MemoryItems items;
    items.Add("JournalItem").Set(Prop::Duration, minutes);
    ScriptedUi ui;
    ui.ExpectNoMessages();
    const Written w = WriteWith(&WriteJournalItem, items.Get().get(), ui);
    QVERIFY(w.result);
    QCOMPARE(w.record.fields.value(5), text);
}

void TestRecords::journalDurationOutsideSixteenBitsEndsTheRecord_data()
{
    QTest::addColumn<int>("minutes");
    // Each value lies one step outside the range whose ends journalDuration still accepts.
    QTest::newRow("32768") << 32768;
    QTest::newRow("-32769") << -32769;
}

void TestRecords::journalDurationOutsideSixteenBitsEndsTheRecord()
{
    QFETCH(int, minutes);
    MemoryItems items;
    items.Add("JournalItem").Set(Prop::Subject, "Long call").Set(Prop::Type, "Phone call")
        .Set(Prop::Start, At(2024, 3, 5, 11, 0)).Set(Prop::Duration, minutes);
    ScriptedUi ui;
    const Written w = WriteWith(&WriteJournalItem, items.Get().get(), ui);
    QCOMPARE(w.result, false);
    QCOMPARE(ui.MessageTexts(),
             QStringList{QStringLiteral("Error in journal: The duration of %1 minutes is outside the range "
                                        "of a journal entry (-32768 to 32767 minutes).").arg(minutes)});
    // The fields before the duration stay; nothing follows them.
    QCOMPARE(w.record.kind, 4);
    // The count still says 9 although five fields follow, because it stands ahead of the fields
    // and is not corrected when the record breaks off. The links and the creation time were not
    // set and count among the five as empty texts.
    QCOMPARE(w.record.fieldCount, 9);
    QCOMPARE(w.record.fields, (Texts({"Long call", "Phone call", "", "05/03/2024 11:00", ""})));
    QVERIFY(w.record.clean);
}

void TestRecords::attendeeList_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("required");
    QTest::addColumn<QString>("optional");
    QTest::addColumn<QString>("list");
    // Empty sources must leave no stray separator, and a name found in two sources is kept twice.
    // An optional list that already holds "; " is passed on as it stands.
    QTest::newRow("nobody") << QStringList() << "" << "" << "";
    QTest::newRow("links only") << Texts({"Ann", "Bob"}) << "" << "" << "Ann; Bob";
    QTest::newRow("optional only") << QStringList() << "" << "Dee; Eve" << "Dee; Eve";
    QTest::newRow("links and required") << Texts({"A", "B"}) << "C" << "" << "A; B; C";
    QTest::newRow("all, a name twice") << Texts({"Ann"}) << "Ann" << "Cy" << "Ann; Ann; Cy";
}

void TestRecords::attendeeList()
{
    QFETCH(QStringList, links);
    QFETCH(QString, required);
    QFETCH(QString, optional);
    QFETCH(QString, list);
    MemoryItems items;
    // It must be a reference: the links added below have to reach the item held by items, not a
    // copy of it.
    auto& item = items.Add("AppointmentItem").Set(Prop::RequiredAttendees, required).Set(Prop::OptionalAttendees, optional);
    for (const QString& link : links)
        item.AddLink(link);
    ScriptedUi ui;
    ui.ExpectNoMessages();
    const Written w = WriteWith(&WriteAppointmentItem, items.Get().get(), ui);
    QVERIFY(w.result);
    QCOMPARE(w.record.fields.value(6), list);
}

void TestRecords::allDayAppointment()
{
    MemoryItems items;
    items.Add("AppointmentItem").Set(Prop::AllDayEvent, true).Set(Prop::Start, At(2024, 3, 5, 0, 0))
        .Set(Prop::End, At(2024, 3, 6, 0, 0)).Set(Prop::Duration, 1440);
    ScriptedUi ui;
    const Written w = WriteWith(&WriteAppointmentItem, items.Get().get(), ui);
    QVERIFY(w.result);
    // The four fields from index 1 are start, end, duration and the all-day flag. The end is
    // midnight of the next day, which makes the 1440 minutes exactly "1 day".
    QCOMPARE(w.record.fields.mid(1, 4), (Texts({"05/03/2024 00:00", "06/03/2024 00:00", "1 day", "Yes"})));
}

void TestRecords::openTaskWithoutDates()
{
    MemoryItems items;
    // Unset dates read as the year 4501; one set explicitly late in that year as well.
    items.Add("TaskItem").Set(Prop::Subject, "Someday").Set(Prop::DueDate, At(4501, 12, 31, 23, 59));
    ScriptedUi ui;
    ui.ExpectNoMessages();
    const Written w = WriteWith(&WriteTaskItem, items.Get().get(), ui);
    QVERIFY(w.result);
    // Unset numbers and flags are expected as "0", unset dates and texts as empty fields. The due
    // date at the very end of 4501 shows that the year decides, not one particular date.
    QCOMPARE(w.record.fields, (Texts({"Someday", "", "", "0", "0", "", "0", "0", "", "", ""})));
    QVERIFY(w.record.clean);
}

void TestRecords::contactWithOnlyAName()
{
    MemoryItems items;
    items.Add("ContactItem").Set(Prop::FirstName, "Ann");
    ScriptedUi ui;
    ui.ExpectNoMessages();
    const Written w = WriteWith(&WriteContactItem, items.Get().get(), ui);
    QVERIFY(w.result);
    const QByteArray empty(2, '\0');
    // After the kind 2 and the count 30 (0x1e), each field is a two-byte length, low byte first,
    // followed by its text. Six empty fields, "Ann" and 23 more make 30. The literal is split
    // before "Ann" because "A" would otherwise be read as another hex digit of the escape, and the
    // size is given because of the zero byte inside.
    const QByteArray expected = QByteArray("\x02\x1e", 2) + empty.repeated(6) + QByteArray("\x03\x00" "Ann", 5)
                                + empty.repeated(23);
    QCOMPARE(w.bytes, expected);
}

void TestRecords::bodyIsCutAfter32500_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("length");
    for (const KindWriter& k : Kinds()) {
        QTest::addRow("%s 32500", k.kind) << QString::fromLatin1(k.kind) << 32500;
        QTest::addRow("%s 32501", k.kind) << QString::fromLatin1(k.kind) << 32501;
    }
}

void TestRecords::bodyIsCutAfter32500()
{
    QFETCH(QString, kind);
    QFETCH(int, length);
    const KindWriter& k = KindNamed(kind);
    QString body;
    // The running alphabet makes the position of each character matter, so a body cut at the wrong
    // end or with a piece missing does not pass.
    for (int i = 0; i < length; ++i)
        body += QLatin1Char(static_cast<char>('a' + i % 26));
    MemoryItems items;
    items.Add(k.className).Set(Prop::Body, body);
    ScriptedUi ui;
    ui.ExpectNoMessages();
    const Written w = WriteWith(k.writer, items.Get().get(), ui);
    QVERIFY(w.result);
    QVERIFY(w.record.clean);
    // The expected text follows kBodyTextKeep, while the two lengths in the rows are fixed
    // numbers. If the constant changes, the rows must move with it to stay on both sides of the
    // limit.
    QCOMPARE(w.record.fields.value(BodyField(k.code)), length <= kBodyTextKeep ? body : Marked(body));
}

namespace {

// A step that fails, and how many fields of the record are written before it.
struct FailingStep {
    const char* name;
    const char* kind;
    std::function<void(memory::MemoryItem&)> fail;
    // Counts whole fields, not properties read. With optional attendees failing it is 6, though
    // the links were read already: the names make one field, which is written after its last
    // source.
    int fieldsBefore;
};

const std::vector<FailingStep>& FailingSteps()
{
    static const std::vector<FailingStep> steps = {
        {"note subject", "NOTE", [](memory::MemoryItem& it) { it.Fail(Prop::Subject, "Busy"); }, 0},
        {"note created on", "NOTE", [](memory::MemoryItem& it) { it.Fail(Prop::CreationTime, "Busy"); }, 1},
        {"appointment location", "APPOINTMENT", [](memory::MemoryItem& it) { it.Fail(Prop::Location, "Busy"); }, 5},
        {"appointment links", "APPOINTMENT", [](memory::MemoryItem& it) { it.Fail(memory::Op::Links, "Busy"); }, 6},
        {"appointment optional", "APPOINTMENT",
         [](memory::MemoryItem& it) { it.AddLink("Ann").Fail(Prop::OptionalAttendees, "Busy"); }, 6},
        {"contact birthday", "CONTACT", [](memory::MemoryItem& it) { it.Fail(Prop::Birthday, "Busy"); }, 28},
        {"task total work", "TASK", [](memory::MemoryItem& it) { it.Fail(Prop::TotalWork, "Busy"); }, 6},
        {"journal link name", "JOURNAL",
         [](memory::MemoryItem& it) { it.AddLink("Ann").AddLink("Bob").Link(2).Fail(memory::Op::Name, "Busy"); }, 2},
        {"journal categories", "JOURNAL", [](memory::MemoryItem& it) { it.Fail(Prop::Categories, "Busy"); }, 8},
    };
    return steps;
}

}  // namespace

void TestRecords::noteSubjectIsCutToItsField_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("written");
    // 32767 characters are the most the subject field is expected to hold; one more is dropped
    // with no marker, unlike in a body.
    const QString full(32767, u's');
    QTest::newRow("32767 characters, whole") << full << full;
    QTest::newRow("32768 characters") << full + u't' << full;
    QTest::newRow("a first line of 100000") << QString(100000, u's') << full;
    // The emoji takes two UTF-16 units, so the text has 32769 of them, and a cut after 32767 would
    // fall inside the pair. One "?" is expected in its place, which brings the field to exactly
    // 32767 characters.
    QTest::newRow("a character the code page lacks at the cut")
        << QString(32766, u's') + QString::fromUcs4(U"\U0001F600") + u't' << QString(32766, u's') + u'?';
}

// A note's subject is the first line of its text, which the user never typed as a subject: a
// line too long for the field is cut to what it holds, not a failure of every export.
void TestRecords::noteSubjectIsCutToItsField()
{
    QFETCH(QString, subject);
    QFETCH(QString, written);
    MemoryItems items;
    items.Add("NoteItem").Set(Prop::Subject, subject).Set(Prop::Body, subject);
    ScriptedUi ui;
    ui.ExpectNoMessages();
    const Written w = WriteWith(&WriteNoteItem, items.Get().get(), ui);
    QVERIFY(w.result);
    QVERIFY(w.record.clean);
    QCOMPARE(w.record.fields.value(0), written);
}

void TestRecords::failingReadEndsTheRecord_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < FailingSteps().size(); ++i)
        QTest::newRow(FailingSteps()[i].name) << static_cast<int>(i);
}

void TestRecords::failingReadEndsTheRecord()
{
    QFETCH(int, index);
    const FailingStep& step = FailingSteps()[static_cast<size_t>(index)];
    const KindWriter& k = KindNamed(QLatin1String(step.kind));
    MemoryItems items;
    step.fail(items.Add(k.className));
    ScriptedUi ui;
    const Written w = WriteWith(k.writer, items.Get().get(), ui);
    QCOMPARE(w.result, false);
    // Comparing the whole list also proves that the failure was reported once and that no later
    // step added a message.
    QCOMPARE(ui.MessageTexts(), QStringList{QLatin1String(k.prefix) + QStringLiteral("Busy")});
    QCOMPARE(ui.Messages().front().buttons, MsgButtons::OK);
    QCOMPARE(w.record.kind, int(twf::KindCode(k.code)));
    // The count in the record is that of the complete kind, so a reader has to cope with fewer
    // fields than announced. The next check fixes how many really follow.
    QCOMPARE(w.record.fieldCount, twf::FieldTableOf(k.code)->labels.size());
    QCOMPARE(w.record.fields.size(), step.fieldsBefore);
    QVERIFY(w.record.clean);
}

void TestRecords::failingWriteEndsTheRecord_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("subjectLength");
    QTest::addColumn<qint64>("deviceLimit");
    QTest::addColumn<int>("bytesLeft");
    QTest::addColumn<QString>("message");
    // With room for 0 bytes even the kind byte fails, so the subject length has no effect in this
    // row. The limit is written as qint64 because the type must match its column.
    QTest::newRow("full disk at the kind byte") << "NOTE" << 3 << qint64(0) << 0
                                                << "Error in note item: No space left on device";
    // The record opens with 2 bytes for kind and count and 2 for the length of the subject. A
    // limit of 20 therefore leaves room for 16 of the 40 characters.
    QTest::newRow("full disk inside a field") << "TASK" << 40 << qint64(20) << 20
                                              << "Error in task item: No space left on device";
}

void TestRecords::failingWriteEndsTheRecord()
{
    QFETCH(QString, kind);
    QFETCH(int, subjectLength);
    QFETCH(qint64, deviceLimit);
    QFETCH(int, bytesLeft);
    QFETCH(QString, message);
    const KindWriter& k = KindNamed(kind);
    MemoryItems items;
    items.Add(k.className).Set(Prop::Subject, QString(subjectLength, QLatin1Char('s')));
    // The buffer is shared with the device, so the test can count what arrived after the writer
    // has given up.
    auto data = std::make_shared<QByteArray>();
    FailingDevice device(data, deviceLimit);
    device.open(QIODevice::WriteOnly);
    ScriptedUi ui;
    // Calls the writer directly, because the record has to go to a device with a limit.
    QCOMPARE(k.writer(RecordContext{device, ui}, items.Get().get()), false);
    QCOMPARE(ui.MessageTexts(), QStringList{message});
    // What was written before the failure stays; nothing is written after it.
    QCOMPARE(data->size(), bytesLeft);
}

// The run hands over only the six kinds; any other is named in the message and writes nothing.
void TestRecords::kindWithoutWriterIsShown_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // The kind is kept as an int so that the second row can use 9, a value expected to have no
    // name. The message then shows an empty pair of quotes.
    QTest::newRow("post") << int(ItemKind::Post) << QStringLiteral("Items of the kind \"POST\" cannot be exported.");
    QTest::newRow("no name") << 9 << QStringLiteral("Items of the kind \"\" cannot be exported.");
}

void TestRecords::kindWithoutWriterIsShown()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    twf::FileWriter file;
    ScriptedUi ui;
    ExportBin writers(file, ui, ExportOptions());
    MemoryItems items;
    items.Add("PostItem");
    // The refusal comes from WriteItem itself, so its message has no prefix of the form "Error in
    // ...".
    QVERIFY(!writers.WriteItem(static_cast<ItemKind>(kind), items.Get().get()));
    QCOMPARE(ui.Messages().size(), size_t(1));
    QCOMPARE(ui.Messages().front().text, message);
}

// Starts the tests with a QCoreApplication and so without a display; messages go to ScriptedUi.
// The moc file has to be included below because the class with Q_OBJECT is defined in a source
// file, not in a header.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
