/*
 * Runs whole exports over an in-memory store and checks what a run reports when something is
 * missing, unreadable or too long. WarningRun holds the store, the folder tree, the writers and
 * the last summary; a test arranges these, calls Run and then reads the summary and the written
 * file. The data-driven test goes through Arrange, which adds one troubled folder beside a healthy
 * Inbox, so one warning and an otherwise full file are expected. The tests that keep the old file
 * run twice on the same fixture: the first run writes a good file, the second must fail and leave
 * its bytes alone.
 */
#include "export/ExportRun.h"
#include "format/ExportReader.h"
#include "outlook/modOutlook.h"
#include "records/modExportBin.h"
#include "support/MemorySource.h"
#include "support/RecordingStatus.h"
#include "tests/export/ExportFixture.h"
#include "tree/FolderTree.h"

#include <QtTest>

using namespace tw;
using memory::MemoryFolder;
using outlook::Prop;

namespace {

// What a test adds to an otherwise plain store.
enum class Case { FolderNotFound, ItemNotRead, ItemReadInPart, LongRecipients, LongLocation, LongAddress,
                  LongAttachmentList, AttachmentNotSaved };

// A run with the real record writers over an in-memory store "Personal" with one plain mail in
// its checked Inbox.
struct WarningRun {
    // The constructor leaves one exportable mail behind, so a test that adds nothing more gets a
    // run without trouble.
    WarningRun() : writers(fx.file.Writer(), fx.ui, Options())
    {
        app = std::make_shared<memory::MemoryApplication>();
        store = &app->AddStore("Personal");
        fx.state.OutlookApp = app;
        // The store's node goes in first, with no parent, because Check hangs its folders under
        // this path. The tests later reach it as Node(1).
        tree.Add({}, QStringLiteral("\\Personal"), QStringLiteral("Personal"), std::nullopt);
        Folder("Inbox", ItemKind::Mail).AddItem("MailItem").Set(Prop::Subject, "plain");
    }

    // Serves both the writers and the context of each run, so the two work with the same settings.
    static ExportOptions Options()
    {
        ExportOptions options;
        options.Att = true;
        options.AttSize = QStringLiteral("100");
        return options;
    }

    MemoryFolder& Folder(memory::TextArg name, ItemKind type)
    {
        MemoryFolder& folder = store->AddFolder(name, type);
        Check(name.value);
        return folder;
    }

    // A checked folder in the tree, whether the store has it or not.
    void Check(const QString& name)
    {
        // The node is added as Mail even for the appointment and contact folders; their real kind
        // is given to the store in Folder alone.
        tree.SetChecked(tree.Add(QStringLiteral("\\Personal"), QStringLiteral("\\Personal\\") + name, name,
                                 ItemKind::Mail),
                        true);
    }

    // Each call builds a new context, so a second run starts with a fresh summary, while the
    // state, the output file and the writers carry over from the first.
    bool Run()
    {
        ExportContext ctx{tree, fx.state, status, fx.ui, fx.file, writers, Options()};
        const bool done = ExportCheckedFolders(ctx);
        // Copied out after failed runs too, since tests read the ending and exit code of those.
        summary = ctx.summary;
        return done;
    }

    // Must stay declared before writers: members are initialised in declaration order, and the
    // writers are constructed from fx.file and fx.ui.
    test::ExportFixture fx;
    std::shared_ptr<memory::MemoryApplication> app;
    MemoryFolder* store = nullptr;
    FolderTree tree;
    test::RecordingStatus status;
    ExportBin writers;
    ExportSummary summary;
};

// Adds what the case is about, in a second checked folder.
void Arrange(WarningRun& run, Case which)
{
    // The repeated piece is 41 characters long, so 2500 of them make the 102500 characters that
    // the expected warning names.
    const QString recipients = QStringLiteral("Someone Withaname <someone@example.org>; ").repeated(2500);
    switch (which) {
    case Case::FolderNotFound:
        // Check without Folder gives a checked node that has no folder behind it in the store.
        run.Check(QStringLiteral("Other"));
        break;
    case Case::ItemNotRead: {
        MemoryFolder& other = run.Folder("Other", ItemKind::Mail);
        other.AddItem("MailItem");
        // The item still exists in the folder; fetching it is what fails, and the reason given
        // here ends the expected warning.
        other.Fail(memory::Op::ItemAt, "damaged file");
        break;
    }
    case Case::ItemReadInPart:
        run.Folder("Other", ItemKind::Mail).AddItem("MailItem").readNotes
            << QStringLiteral("only its header was read.");
        break;
    case Case::LongRecipients:
        run.Folder("Other", ItemKind::Mail).AddItem("MailItem").Set(Prop::To, recipients);
        break;
    case Case::LongLocation:
        run.Folder("Other", ItemKind::Appointment)
            .AddItem("AppointmentItem")
            .Set(Prop::Location, QString(40000, QLatin1Char('x')));
        break;
    case Case::LongAddress:
        run.Folder("Other", ItemKind::Contact)
            .AddItem("ContactItem")
            .Set(Prop::HomeAddressStreet, QString(40000, QLatin1Char('x')));
        break;
    case Case::LongAttachmentList: {
        memory::MemoryItem& mail = run.Folder("Other", ItemKind::Mail).AddItem("MailItem");
        mail.Set(Prop::EntryID, "0123456789ABCDEF");
        for (int i = 0; i < 140; ++i)
            mail.AddAttachment(QString(240, QLatin1Char('a')) + QString::number(i) + QStringLiteral(".txt"), "x");
        break;
    }
    case Case::AttachmentNotSaved: {
        memory::MemoryItem& mail = run.Folder("Other", ItemKind::Mail).AddItem("MailItem");
        mail.Set(Prop::EntryID, "0123456789ABCDEF");
        mail.AddAttachment("a.txt", "x");
        // Attachments count from 1. Just the saving fails, so the mail itself is still expected in
        // the file.
        mail.Attachment(1).Fail(memory::Op::SaveAsFile, "disk gone");
        break;
    }
    }
}

}  // namespace

// Lets QVariant carry the enum, which addColumn and QFETCH need. It has to stand at global scope,
// after the unnamed namespace.
Q_DECLARE_METATYPE(Case)

class TestExportWarnings : public QObject {
    Q_OBJECT
private slots:
    void warningOfEachKind_data();
    void warningOfEachKind();
    void noCheckedFolderFoundKeepsTheOldFile();
    void emptyFolderBesideAGoneOneIsExported_data();
    void emptyFolderBesideAGoneOneIsExported();
    void storeAloneFoundKeepsTheOldFile();
};

void TestExportWarnings::warningOfEachKind_data()
{
    QTest::addColumn<Case>("which");
    QTest::addColumn<int>("records");  // in the second folder
    QTest::addColumn<QString>("text");

    // A count of -1 means that there is no second entry to look at.
    QTest::newRow("checked folder gone") << Case::FolderNotFound << -1
        << QStringLiteral("The checked folder \\Personal\\Other no longer exists and was not exported.");
    QTest::newRow("item not readable") << Case::ItemNotRead << 0
        << QStringLiteral("Item 1 of the folder \\Personal\\Other could not be read and was not exported: damaged file");
    QTest::newRow("item read in part") << Case::ItemReadInPart << 1
        << QStringLiteral("Item 1 of the folder \\Personal\\Other was exported in part: only its header was read.");
    QTest::newRow("2,500 recipients") << Case::LongRecipients << 1
        << QStringLiteral("Item 1 of the folder \\Personal\\Other: the To field's text of 102500 characters was cut "
                          "to the 32767 characters the field holds.");
    QTest::newRow("long location") << Case::LongLocation << 1
        << QStringLiteral("Item 1 of the folder \\Personal\\Other: the Location field's text of 40000 characters was "
                          "cut to the 32767 characters the field holds.");
    QTest::newRow("long address") << Case::LongAddress << 1
        << QStringLiteral("Item 1 of the folder \\Personal\\Other: the Home address field's text of 40000 characters "
                          "was cut to the 32767 characters the field holds.");
    // The names take 140 * 244 characters plus 310 digits, which is 34470; the other 278 match a
    // two-character separator in each of the 139 gaps.
    QTest::newRow("140 long attachment names") << Case::LongAttachmentList << 1
        << QStringLiteral("Item 1 of the folder \\Personal\\Other: the Attachments field's text of 34748 characters "
                          "was cut to the 32767 characters the field holds.");
    QTest::newRow("attachment not saved") << Case::AttachmentNotSaved << 1
        << QStringLiteral("Item 1 of the folder \\Personal\\Other: an attachment was not saved: a.txt: disk gone");
}

// The file is written with every other item, the run completes, and the one warning says what
// and where; nothing waits on a message box.
void TestExportWarnings::warningOfEachKind()
{
    QFETCH(Case, which);
    QFETCH(int, records);
    QFETCH(QString, text);
    WarningRun run;
    Arrange(run, which);
    run.fx.ui.ExpectNoMessages();

    QVERIFY(run.Run());
    QCOMPARE(run.summary.result, ExportResult::Completed);
    QCOMPARE(run.summary.ExitCode(), kExitWithWarnings);
    // The size is compared first because at(0) on an empty list would assert; a failed QCOMPARE
    // leaves the function.
    QCOMPARE(run.summary.warnings.size(), 1);
    QCOMPARE(run.summary.warnings.at(0).Text(), text);

    const twf::FileData file = twf::ReadExportFile(run.fx.Contents());
    // Inbox was checked in the constructor, before Arrange, so its entry comes first.
    QCOMPARE(file.entries.at(0).records.size(), 1);  // the plain mail
    if (records >= 0)
        QCOMPARE(file.entries.at(1).records.size(), records);
    // Looks at the file itself, so a warning about a cut does not pass if the text was written at
    // full length.
    for (const twf::EntryData& entry : file.entries)
        for (const twf::RecordData& record : entry.records)
            for (const QString& field : record.fields)
                QVERIFY(field.size() <= kLongTextMax);
}

// A store that is there but empty (an unmounted drive's mount point): no file of nothing over
// the good one, but a failed run that names the folders it missed.
void TestExportWarnings::noCheckedFolderFoundKeepsTheOldFile()
{
    WarningRun run;
    QVERIFY(run.Run());
    const QByteArray good = run.fx.Contents();
    // Folders count from 1, so this removes Inbox from the store while its node stays checked in
    // the tree.
    run.store->RemoveFolder(1);
    run.Check(QStringLiteral("Sent"));

    // Both runs share fx.state, so whatever the first left in this flag is overwritten before the
    // second starts.
    run.fx.state.ExportActive = true;
    QVERIFY(!run.Run());
    QCOMPARE(run.summary.result, ExportResult::Failed);
    QCOMPARE(run.summary.ExitCode(), kExitFailed);
    QCOMPARE(run.summary.ending,
             QStringLiteral("None of the checked folders was found: \\Personal\\Inbox, \\Personal\\Sent"));
    QCOMPARE(run.summary.warnings.size(), 2);
    QCOMPARE(run.fx.Contents(), good);
}


void TestExportWarnings::emptyFolderBesideAGoneOneIsExported_data()
{
    QTest::addColumn<bool>("storeChecked");
    QTest::newRow("folders checked") << false;
    QTest::newRow("the store checked too") << true;
}

// An empty Inbox that is there beside a checked folder that is gone: the store is there, so the
// file is written (with no entry), and the gone folder is the run's one warning.
void TestExportWarnings::emptyFolderBesideAGoneOneIsExported()
{
    QFETCH(bool, storeChecked);
    WarningRun run;
    // Removes the plain mail but keeps the folder, so Inbox is found and merely has nothing to
    // export.
    run.store->Folder("Inbox").RemoveItem(1);
    run.Check(QStringLiteral("Gone"));
    if (storeChecked)
        run.tree.SetChecked(run.tree.Node(1), true);

    QVERIFY(run.Run());
    QCOMPARE(run.summary.result, ExportResult::Completed);
    QCOMPARE(run.summary.ExitCode(), kExitWithWarnings);
    QCOMPARE(run.summary.ending, QStringLiteral("Done exporting 0 items."));
    QCOMPARE(run.summary.warnings.size(), 1);
    QCOMPARE(run.summary.warnings.at(0).Text(),
             QStringLiteral("The checked folder \\Personal\\Gone no longer exists and was not exported."));
    // An empty folder gets no entry, unlike one whose single item could not be read, which has an
    // entry with no records.
    QVERIFY(twf::ReadExportFile(run.fx.Contents()).entries.isEmpty());
}

// A store whose checked folders are all gone (an unmounted drive's empty mount point) is found
// itself: still no file of nothing over the good one.
void TestExportWarnings::storeAloneFoundKeepsTheOldFile()
{
    WarningRun run;
    QVERIFY(run.Run());
    const QByteArray good = run.fx.Contents();
    run.store->RemoveFolder(1);
    // The store's own node is now checked and can be found, yet the ending below names just the
    // missing Inbox.
    run.tree.SetChecked(run.tree.Node(1), true);

    run.fx.state.ExportActive = true;
    QVERIFY(!run.Run());
    QCOMPARE(run.summary.ending, QStringLiteral("None of the checked folders was found: \\Personal\\Inbox"));
    QCOMPARE(run.fx.Contents(), good);
}

// Runs the tests on a QCoreApplication, without a display. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestExportWarnings)
#include "tst_exportwarnings.moc"
