/*
 * Checks the in-memory data source by building fixtures with its builders and reading them back
 * through the outlook interfaces, as the program would. The tests cover order and 1-based indexes,
 * failures that last or run out, which object a failure belongs to, property rules by item class,
 * and objects that outlive their removal. Each test builds its own MemoryApplication, so no
 * failure or count carries over to the next.
 */
#include "support/MemorySource.h"

#include <QBuffer>
#include <QTest>

using namespace tw::outlook;
using tw::memory::MemoryApplication;
using tw::memory::Op;

namespace {

// Runs the call and returns the text of the outlook Error it throws, or a marker text when it
// throws nothing. Other exception types pass through and are not mistaken for an expected failure.
QString DescriptionOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e.Description();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

class TestMemorySource : public QObject {
    Q_OBJECT

private slots:
    void keepsTheOrderOfAdding()
    {
        MemoryApplication app;
        auto& inbox = app.AddStore("S").AddFolder("Inbox");
        // The subjects are out of alphabetical order, so a source that sorted them would be
        // noticed.
        for (const char* subject : {"c", "a", "b"})
            inbox.AddItem("MailItem").Set(Prop::Subject, subject);
        inbox.Item(2).AddAttachment("z.txt").AddAttachment("a.txt");
        app.AddStore("B");

        auto stores = app.SessionFolders();
        QCOMPARE(stores->Count(), 2);
        QCOMPARE(stores->Item(2)->Name(), QStringLiteral("B"));
        auto items = stores->Item(1)->GetFolders()->Item(1)->GetItems();
        QStringList subjects;
        for (int i = 1; i <= items->Count(); ++i)
            subjects << items->Item(i)->Text(Prop::Subject);
        QCOMPARE(subjects, (QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
        auto attachments = items->Item(2)->GetAttachments();
        QCOMPARE(attachments->Item(1)->FileName(), QStringLiteral("z.txt"));
        QCOMPARE(attachments->Item(2)->FileName(), QStringLiteral("a.txt"));
        // The item has two attachments, so index 3 is the first one past the end.
        QCOMPARE(DescriptionOf([&] { attachments->Item(3); }), QStringLiteral("Array index out of bounds."));
    }

    void failsAlwaysOrForSomeCalls()
    {
        MemoryApplication app;
        auto& item = app.AddStore("S").AddItem("NoteItem").Set(Prop::Subject, "s");
        // Both Fail calls return the item, so the chain sets two separate failures: Subject for
        // two calls, Body for good.
        item.Fail(Prop::Subject, "busy", 2).Fail(Prop::Body, "gone");
        auto note = app.SessionFolders()->Item(1)->GetItems()->Item(1);
        QCOMPARE(DescriptionOf([&] { note->Text(Prop::Subject); }), QStringLiteral("busy"));
        QCOMPARE(DescriptionOf([&] { note->Text(Prop::Subject); }), QStringLiteral("busy"));
        // The third read finds the failure used up and returns the stored text.
        QCOMPARE(note->Text(Prop::Subject), QStringLiteral("s"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(DescriptionOf([&] { note->Text(Prop::Body); }), QStringLiteral("gone"));
        // Other operations of the same item are untouched.
        QCOMPARE(note->Date(Prop::CreationTime), NoDate());
    }

    // Each failure belongs to the object that owns the operation.
    void failureStaysOnItsObject()
    {
        MemoryApplication app;
        auto& store = app.AddStore("S");
        // AddFolder returns the new folder, so the failure lands on "A" and not on the store.
        store.AddFolder("A").Fail(Op::ItemsCount, "count failed");
        store.AddFolder("B");
        auto& mail = store.Folder("B").AddItem("MailItem").AddAttachment("a").AddAttachment("b");
        mail.Attachment(2).Fail(Op::FileName, "bad name").Fail(Op::SaveAsFile, "disk full");
        // Goes to the root folder that holds the stores, which is why lookups by name fail there
        // and still work one level down.
        app.Fail(Op::FolderNamed, "lookup failed");

        auto stores = app.SessionFolders();
        QCOMPARE(stores->Count(), 1);
        QCOMPARE(DescriptionOf([&] { stores->Item(QStringLiteral("S")); }), QStringLiteral("lookup failed"));
        auto folders = stores->Item(1)->GetFolders();
        QVERIFY(!folders->Item(QStringLiteral("Missing")));  // below the stores lookups work
        auto a = folders->Item(QStringLiteral("a"));        // names compare without case
        QCOMPARE(a->Name(), QStringLiteral("A"));
        auto aItems = a->GetItems();
        QCOMPARE(DescriptionOf([&] { aItems->Count(); }), QStringLiteral("count failed"));
        // Folder 2 is "B", whose only item has a failure on its second attachment alone.
        auto attachments = folders->Item(2)->GetItems()->Item(1)->GetAttachments();
        QCOMPARE(attachments->Item(1)->FileName(), QStringLiteral("a"));
        QCOMPARE(DescriptionOf([&] { attachments->Item(2)->FileName(); }), QStringLiteral("bad name"));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(DescriptionOf([&] { attachments->Item(2)->SaveAsFile(buffer); }), QStringLiteral("disk full"));
        // The failure is raised before the first write, so the buffer stays empty.
        QCOMPARE(buffer.size(), qint64(0));
    }

    void readsPropertiesByKind()
    {
        MemoryApplication app;
        auto& folder = app.AddStore("S");
        const QDateTime when(QDate(2024, 5, 1), QTime(9, 30));
        folder.AddItem("TaskItem").Set(Prop::PercentComplete, 100).Set(Prop::Complete, true).Set(Prop::DueDate, when);
        folder.AddItem("NoteItem").Set(Prop::ReceivedTime, when);  // set: readable on any class
        auto items = app.SessionFolders()->Item(1)->GetItems();
        auto task = items->Item(1);
        QCOMPARE(task->Number(Prop::PercentComplete), 100);
        QCOMPARE(task->Flag(Prop::Complete), true);
        QCOMPARE(task->Date(Prop::DueDate), when);
        QCOMPARE(task->Date(Prop::StartDate), NoDate());
        QCOMPARE(task->Number(Prop::TotalWork), 0);
        QCOMPARE(task->Text(Prop::Categories), QString());
        // The two errors differ in cause: a task has no SenderName, while DueDate exists but is a
        // date and not text. Both messages contain the property name.
        QVERIFY(DescriptionOf([&] { task->Text(Prop::SenderName); }).contains(QStringLiteral("SenderName")));
        QVERIFY(DescriptionOf([&] { task->Text(Prop::DueDate); }).contains(QStringLiteral("DueDate")));
        auto note = items->Item(2);
        QCOMPARE(note->Date(Prop::ReceivedTime), when);
        // Setting ReceivedTime opens up only that property; Start is still foreign to a note.
        QVERIFY(DescriptionOf([&] { note->Date(Prop::Start); }) != QStringLiteral("<no error>"));
        // A value of the wrong type is refused while the fixture is built, and not with an outlook
        // Error.
        QVERIFY_EXCEPTION_THROWN(folder.Item(1).Set(Prop::Subject, 5), std::invalid_argument);
    }

    void savesContentAndOutlivesRemoval()
    {
        MemoryApplication app;
        auto& folder = app.AddStore("S");
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        folder.AddItem("MailItem").AddAttachment("a.bin", QByteArray("\0\1\2", 3));
        auto attachment = app.SessionFolders()->Item(1)->GetItems()->Item(1)->GetAttachments()->Item(1);
        // The attachment object shares ownership of its data, so it can still be saved once the
        // item and then the store are gone from the tree.
        folder.RemoveItem(1);
        app.RemoveStore(1);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        attachment->SaveAsFile(buffer);
        QCOMPARE(buffer.data(), QByteArray("\0\1\2", 3));
        QCOMPARE(app.SessionFolders()->Count(), 0);
    }
};

// Supplies a main function that needs no display. The moc output is included below because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestMemorySource)
#include "tst_memorysource.moc"
