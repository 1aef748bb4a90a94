// A record written where the item was parsed and handed to the run (a parse worker's) comes out
// as the one the run writes from the item: the same bytes, warnings and attachment files, after
// the trip through the bytes of the exchange. A record that could not be written without a
// message is not handed over, and shows nothing where it was tried.

#include "export/ItemSnapshot.h"
#include "records/modExportBin.h"
#include "tests/records/RecordTest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace tw;
using namespace tw::test;
using outlook::Prop;

namespace {

const QDateTime kWhen(QDate(2026, 2, 2), QTime(10, 0));

// The writers of one run over an export file in a folder of its own, its bytes kept in memory.
struct RunWriters {
    RunWriters()
        : file([this](const QString&) {
              auto buffer = std::make_unique<QBuffer>();
              buffer->setBuffer(&bytes);
              return buffer;
          })
    {
        options.Att = true;
        options.AttSize = QStringLiteral("1");  // 1 KB
        file.Open(dir.filePath(QStringLiteral("Daily.twf")));
    }

    // The attachment files beside the export file, with their contents.
    QStringList Files() const
    {
        QStringList files;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name)) {
            QFile saved(dir.filePath(name));
            saved.open(QIODevice::ReadOnly);
            files << name + QLatin1Char('=') + QString::fromLatin1(saved.readAll());
        }
        return files;
    }

    QStringList Warnings()
    {
        QStringList texts;
        for (const ExportWarning& warning : writers->TakeWarnings())
            texts << QString::number(static_cast<int>(warning.kind)) + QLatin1Char(' ') + warning.detail;
        return texts;
    }

    QStringList Placed()
    {
        const auto placed = writers->TakePlacedFiles();
        if (!placed)
            return {QStringLiteral("<not all placed>")};
        QStringList files;
        for (const PlacedFile& file : *placed)
            files << QDir(dir.path()).relativeFilePath(file.path) + QLatin1Char(' ') + QString::number(file.size);
        return files;
    }

    QTemporaryDir dir;
    QByteArray bytes;
    twf::FileWriter file;
    ScriptedUi ui;
    ExportOptions options;
    std::unique_ptr<RecordWriters> writers;
};

using MakeItem = std::function<void(MemoryItems&)>;

}  // namespace

Q_DECLARE_METATYPE(MakeItem)
Q_DECLARE_METATYPE(tw::ItemKind)

class TestHandedRecords : public QObject {
    Q_OBJECT

private slots:
    void handedRecordIsTheOneWrittenHere_data()
    {
        QTest::addColumn<ItemKind>("kind");
        QTest::addColumn<bool>("attachments");
        QTest::addColumn<MakeItem>("make");
        QTest::addColumn<int>("warnings");
        const auto mail = [](MemoryItems& items) -> memory::MemoryItem& {
            return items.Add("MailItem")
                .Set(Prop::SenderName, "Anna")
                .Set(Prop::Subject, "Caf\xc3\xa9 report")
                .Set(Prop::Body, "Text.")
                .Set(Prop::CreationTime, kWhen)
                .Set(Prop::EntryID, "00000000AAAABBBBCCCCDDDD0123456789ABCDE");
        };
        QTest::newRow("mail") << ItemKind::Mail << true << MakeItem([=](MemoryItems& items) { mail(items); }) << 0;
        QTest::newRow("mail with attachments")
            << ItemKind::Mail << true << MakeItem([=](MemoryItems& items) {
                   mail(items).AddAttachment("a.txt", "alpha").AddAttachment("a.txt", "again").AddAttachment("../b", "beta");
               }) << 0;
        QTest::newRow("attachments off")
            << ItemKind::Mail << false
            << MakeItem([=](MemoryItems& items) { mail(items).AddAttachment("a.txt", "alpha"); }) << 0;
        QTest::newRow("attachment unreadable, one too large, a size told")
            << ItemKind::Mail << true << MakeItem([=](MemoryItems& items) {
                   auto& item = mail(items)
                                    .AddAttachment("bad.txt", "x")
                                    .AddAttachment("big.bin", QByteArray(2048, 'b'))
                                    .AddAttachment("told.txt", "told");
                   item.Attachment(1).Fail(memory::Op::SaveAsFile, "The part is damaged.");
                   item.Attachment(3).size = 4;
               }) << 1;
        QTest::newRow("subject cut to its field")
            << ItemKind::Mail << true
            << MakeItem([=](MemoryItems& items) { mail(items).Set(Prop::Subject, QString(40000, QLatin1Char('s'))); }) << 1;
        QTest::newRow("appointment") << ItemKind::Appointment << true << MakeItem([](MemoryItems& items) {
            items.Add("AppointmentItem")
                .Set(Prop::Subject, "Meeting")
                .Set(Prop::Start, kWhen)
                .Set(Prop::End, kWhen.addSecs(5400))
                .Set(Prop::Duration, 90)
                .Set(Prop::RequiredAttendees, "Bob")
                .AddLink("Anna");
        }) << 0;
        QTest::newRow("contact") << ItemKind::Contact << true << MakeItem([](MemoryItems& items) {
            items.Add("ContactItem").Set(Prop::FileAs, "Doe, Jo").Set(Prop::Birthday, kWhen);
        }) << 0;
        QTest::newRow("task") << ItemKind::Task << true << MakeItem([](MemoryItems& items) {
            items.Add("TaskItem").Set(Prop::Subject, "Do").Set(Prop::Complete, true).Set(Prop::PercentComplete, 50);
        }) << 0;
        QTest::newRow("journal") << ItemKind::Journal << true << MakeItem([](MemoryItems& items) {
            items.Add("JournalItem").Set(Prop::Subject, "Call").Set(Prop::Duration, 75).AddLink("Bob");
        }) << 0;
        QTest::newRow("note") << ItemKind::Note << true
                              << MakeItem([](MemoryItems& items) { items.Add("NoteItem").Set(Prop::Body, "Milk"); }) << 0;
    }

    void handedRecordIsTheOneWrittenHere()
    {
        QFETCH(ItemKind, kind);
        QFETCH(bool, attachments);
        QFETCH(MakeItem, make);
        QFETCH(int, warnings);
        MemoryItems items;
        make(items);

        RunWriters here;
        here.options.Att = attachments;
        here.writers = MakeExportBin(here.file, here.ui, here.options);
        QVERIFY(here.writers->WriteItem(kind, items.Get().get()));

        // Where the item is parsed: no file, nothing shown.
        twf::FileWriter unopened;
        ScriptedUi quiet;
        quiet.ExpectNoMessages();
        ExportOptions options;
        options.Att = attachments;
        const auto worker = MakeExportBin(unopened, quiet, options);
        HandedRecord record;
        const auto item = items.Get();
        QVERIFY(worker->HandRecord(kind, *item, record));
        ItemSnapshot snapshot = TakeSnapshot(item.get(), nullptr, SnapshotScope::Selection());
        snapshot.record = record;
        int32_t index = 0;
        const auto handed = SnapshotItem(DecodeSnapshot(EncodeSnapshot(1, snapshot), index));
        QVERIFY(handed && HandedRecordOf(*handed));
        QVERIFY(unopened.Path().isEmpty());

        RunWriters there;
        there.options.Att = attachments;
        there.writers = MakeExportBin(there.file, there.ui, there.options);
        QVERIFY(there.writers->WritesHanded());
        QVERIFY(there.writers->WriteHanded(kind, *HandedRecordOf(*handed)));

        QVERIFY(!here.bytes.isEmpty());
        QCOMPARE(there.bytes, here.bytes);
        const QStringList warned = here.Warnings();
        QCOMPARE(warned.size(), warnings);
        QCOMPARE(there.Warnings(), warned);
        QCOMPARE(there.Placed(), here.Placed());
        QCOMPARE(there.Files(), here.Files());
        QCOMPARE(there.writers->AttachmentsSaved(), here.writers->AttachmentsSaved());
        QCOMPARE(there.ui.MessageTexts(), here.ui.MessageTexts());
    }

    // A step that fails, even once, would show a message: the item goes to the run whole, which
    // shows it and tries again as it does.
    void failingStepIsNotHanded_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("once") << 1;
        QTest::newRow("for good") << 3;
    }

    void failingStepIsNotHanded()
    {
        QFETCH(int, failures);
        MemoryItems items;
        items.Add("MailItem").Set(Prop::Subject, "Busy").Fail(Prop::SenderName, "Busy", failures);
        twf::FileWriter unopened;
        ScriptedUi quiet;
        quiet.ExpectNoMessages();
        const auto worker = MakeExportBin(unopened, quiet, ExportOptions{});
        HandedRecord record;
        QVERIFY(!worker->HandRecord(ItemKind::Mail, *items.Get(), record));
        QCOMPARE(quiet.MessageTexts(), QStringList());
    }

    // A record written for another kind than the folder's is not put among its records.
    void recordOfAnotherKindIsRefused()
    {
        RunWriters there;
        there.writers = MakeExportBin(there.file, there.ui, there.options);
        HandedRecord record;
        record.kind = ItemKind::Note;
        record.bytes = QByteArray("\x05\x00", 2);
        QVERIFY(!there.writers->WriteHanded(ItemKind::Mail, record));
        QVERIFY(there.bytes.isEmpty());
        QCOMPARE(there.ui.MessageTexts().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHandedRecords)
#include "tst_handedrecords.moc"
