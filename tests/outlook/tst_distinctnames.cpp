/*
 * Checks that folders side by side are shown under names that differ, and that a path made of
 * those names leads back to the right folder. One test runs a table of name lists through
 * DistinctNames alone. The other wraps a store held in memory with WithDistinctNames, walks its
 * whole tree to collect the paths, and looks them up with GetFolderByPath. The folders there hold
 * different numbers of items where they could be mistaken for each other, so a count tells which
 * one was found.
 */
#include "outlook/DistinctNames.h"
#include "outlook/modOutlook.h"
#include "support/MemorySource.h"
#include "support/ScriptedUi.h"

#include <QTest>

using namespace tw;
using namespace tw::outlook;
using tw::memory::MemoryApplication;

namespace {

// The literals hold letters beyond ASCII, so they are read as UTF-8.
QStringList Names(std::initializer_list<const char*> texts)
{
    QStringList names;
    for (const char* text : texts)
        names << QString::fromUtf8(text);
    return names;
}

// Every folder path of the source as presented, depth first.
void CollectPaths(Folders& folders, const QString& prefix, QStringList& paths)
{
    // Folders are counted from 1, as in the object model.
    for (int32_t i = 1; i <= folders.Count(); ++i) {
        const std::unique_ptr<Folder> folder = folders.Item(i);
        const QString path = prefix + u'\\' + folder->Name();
        paths << path;
        // Going down before the next sibling gives the depth-first order that the expected list
        // has.
        if (auto children = folder->GetFolders())
            CollectPaths(*children, path, paths);
    }
}

}  // namespace

class TestDistinctNames : public QObject {
    Q_OBJECT

private slots:
    void distinctNames_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all different") << Names({"Inbox", "Sent"}) << Names({"Inbox", "Sent"});
        QTest::newRow("two stores of one name") << Names({"Mail", "Mail", "Mail"})
                                                << Names({"Mail", "Mail (2)", "Mail (3)"});
        QTest::newRow("letter case only") << Names({"Inbox", "INBOX", "inbox"})
                                          << Names({"Inbox", "INBOX (2)", "inbox (3)"});
        // Case as the settings store folds it (one letter for one letter): ß is not "SS" there.
        QTest::newRow("beyond ASCII") << Names({"Straße", "STRASSE", "Äpfel", "äpfel"})
                                      << Names({"Straße", "STRASSE", "Äpfel", "äpfel (2)"});
        // A backslash parts the names of a path, so within a name it is shown as a slash.
        QTest::newRow("backslash") << Names({"Back\\Slash", "\\", "a\\b\\c"})
                                   << Names({"Back/Slash", "/", "a/b/c"});
        // Names are compared as shown, after the replacement: both read "a/b" by then, so the
        // second takes a number.
        QTest::newRow("backslash meets slash") << Names({"a/b", "a\\b"}) << Names({"a/b", "a/b (2)"});
        // "Mail (2)" is in use further down the list, so the second "Mail" passes over 2 and takes
        // 3. The given names have to be known before the first number is handed out.
        QTest::newRow("a real (2) keeps its name") << Names({"Mail", "Mail", "Mail (2)"})
                                                   << Names({"Mail", "Mail (3)", "Mail (2)"});
        // 2 and 3 are taken by "Mail (2)" and "mail (3)", letter case aside, so the repeats get 4,
        // 5 and 6. "Inbox" has its own count and starts at 2.
        QTest::newRow("numbers go on past those given")
            << Names({"Mail", "Mail", "Mail (2)", "Mail", "mail (3)", "MAIL", "Inbox", "Inbox"})
            << Names({"Mail", "Mail (4)", "Mail (2)", "Mail (5)", "mail (3)", "MAIL (6)", "Inbox", "Inbox (2)"});
    }

    void distinctNames()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, shown);
        QCOMPARE(DistinctNames(names), shown);
    }

    // Each presented path finds its own folder again, through the same lookup the tree, the
    // totals and the export use.
    void everyPresentedPathFindsItsFolder()
    {
        auto app = std::make_shared<MemoryApplication>();
        auto& mail = app->AddStore("Mail");
        mail.AddFolder("Back\\Slash").AddItem("MailItem");
        mail.AddFolder("Sent").AddItem("MailItem");
        // A second folder named "Sent" in the same store, with two items where the first has one.
        auto& plusSent = mail.AddFolder("Sent");
        for (int i = 0; i < 2; ++i)
            plusSent.AddItem("MailItem");
        auto& other = app->AddStore("Mail");
        auto& notes = other.AddFolder("Notes", ItemKind::Note);
        for (int i = 0; i < 3; ++i)
            notes.AddItem("NoteItem");
        other.AddFolder("NOTES", ItemKind::Note).AddFolder("Back\\Slash", ItemKind::Note);

        ProgramState state;
        state.OutlookApp = WithDistinctNames(app);
        QStringList paths;
        CollectPaths(*state.OutlookApp->SessionFolders(), QString(), paths);
        QCOMPARE(paths, Names({"\\Mail", "\\Mail\\Back/Slash", "\\Mail\\Sent", "\\Mail\\Sent (2)", "\\Mail (2)",
                               "\\Mail (2)\\Notes", "\\Mail (2)\\NOTES (2)", "\\Mail (2)\\NOTES (2)\\Back/Slash"}));

        test::ScriptedUi ui;
        // This covers the two lookups that find nothing as well: they are to end without a
        // message.
        ui.ExpectNoMessages();
        // -1 stands for no folder, to keep it apart from 0 for a folder that is empty.
        const auto countAt = [&](const char* path) {
            const auto folder = GetFolderByPath(state, ui, QString::fromUtf8(path));
            return folder ? folder->GetItems()->Count() : -1;
        };
        QCOMPARE(countAt("\\Mail\\Back/Slash"), 1);
        QCOMPARE(countAt("\\Mail\\Sent"), 1);
        QCOMPARE(countAt("\\Mail\\Sent (2)"), 2);
        QCOMPARE(countAt("\\Mail (2)\\Notes"), 3);
        QCOMPARE(countAt("\\MAIL (2)\\notes (2)"), 0);  // the lookup ignores case, as the object model's
        QCOMPARE(countAt("\\Mail (2)\\NOTES (2)\\Back/Slash"), 0);
        QCOMPARE(countAt("\\Mail\\Back\\Slash"), -1);  // the name as the source gives it is no path
        QCOMPARE(countAt("\\Mail (3)"), -1);
    }
};

QTEST_GUILESS_MAIN(TestDistinctNames)
#include "tst_distinctnames.moc"
