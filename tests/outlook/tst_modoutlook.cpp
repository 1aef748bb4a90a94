/*
 * Tests the link to the mail source and the lookup of folders by path, against an in-memory
 * application instead of a real one. ProgramState carries the linked application and the totals
 * from call to call: LinkOutlook fills it through a factory, GetFolderByPath reads it and
 * UnlinkOutlook empties it. Failures are either set on a chosen operation of the source or thrown
 * by the factory. The scripted UI and the recording status then show what the user would have been
 * told, or that nothing was said.
 */
#include "support/MemorySource.h"
#include "outlook/modOutlook.h"
#include "support/RecordingStatus.h"
#include "support/ScriptedUi.h"

#include <QTest>

using namespace tw;
using namespace tw::outlook;
using tw::memory::MemoryApplication;
using tw::memory::Op;

class TestModOutlook : public QObject {
    Q_OBJECT

private:
    // \Personal Folders\Inbox\Work and \Archive\Inbox.
    static std::shared_ptr<MemoryApplication> TwoStores()
    {
        // AddFolder returns the new folder, so chained calls nest: Work lies inside Inbox, not
        // beside it.
        auto app = std::make_shared<MemoryApplication>();
        app->AddStore("Personal Folders").AddFolder("Inbox").AddFolder("Work");
        app->AddStore("Archive").AddFolder("Inbox");
        return app;
    }

    // The names from the store down to the folder, through the folder's own interface.
    static QString Found(Folder* folder) { return folder ? folder->Name() : QStringLiteral("<none>"); }

private slots:
    void itemTypeName_data()
    {
        // The type is a plain int so that rows can hold values beyond the known kinds; the test
        // casts it to ItemKind.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "MAIL";
        QTest::newRow("1") << 1 << "APPOINTMENT";
        QTest::newRow("2") << 2 << "CONTACT";
        QTest::newRow("3") << 3 << "TASK";
        QTest::newRow("4") << 4 << "JOURNAL";
        QTest::newRow("5") << 5 << "NOTE";
        QTest::newRow("6") << 6 << "POST";
        // Just past the last known kind, and below the first one in the next row: both give an
        // empty name and no error.
        QTest::newRow("7") << 7 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void itemTypeName()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(ItemTypeName(static_cast<ItemKind>(type)), name);
    }

    void getFolderByPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("found");  // the folder's name, or <none>
        // The leading backslash is optional and a single trailing one is ignored, but a doubled
        // one makes the lookup fail, be it at the start or in the middle.
        QTest::newRow("store") << R"(\Personal Folders)" << "Personal Folders";
        QTest::newRow("deep") << R"(\Personal Folders\Inbox\Work)" << "Work";
        QTest::newRow("no leading backslash") << R"(Personal Folders\Inbox\Work)" << "Work";
        QTest::newRow("trailing backslash") << R"(\Personal Folders\Inbox\)" << "Inbox";
        // Both stores have an Inbox, so the name alone can't tell which one was found;
        // getFolderByPathWalksTheRightStore settles that.
        QTest::newRow("same name, other store") << R"(\Archive\Inbox)" << "Inbox";
        QTest::newRow("two backslashes") << R"(\Personal Folders\\Inbox)" << "<none>";
        QTest::newRow("two leading backslashes") << R"(\\Personal Folders)" << "<none>";
        QTest::newRow("backslash only") << R"(\)" << "<none>";
        QTest::newRow("empty") << "" << "<none>";
        // Work does exist, but under Inbox: a missing part in the middle ends the search and is
        // not skipped over.
        QTest::newRow("missing segment") << R"(\Personal Folders\Sent\Work)" << "<none>";
        QTest::newRow("missing last segment") << R"(\Personal Folders\Inbox\Home)" << "<none>";
        QTest::newRow("missing store") << R"(\Nowhere)" << "<none>";
    }
    void getFolderByPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, found);
        ProgramState state;
        state.OutlookApp = TwoStores();
        test::ScriptedUi ui;
        // A path that leads nowhere is an ordinary result: a null folder and no message box.
        ui.ExpectNoMessages();
        auto folder = GetFolderByPath(state, ui, path);
        QCOMPARE(Found(folder.get()), found);
    }

    // Same name, different place: the path decides which folder comes back.
    void getFolderByPathWalksTheRightStore()
    {
        auto app = TwoStores();
        // One item in the Archive's Inbox and none in the other makes the two folders
        // distinguishable by their count.
        app->Store("Archive").Folder("Inbox").AddItem("MailItem");
        ProgramState state;
        state.OutlookApp = app;
        test::ScriptedUi ui;
        QCOMPARE(GetFolderByPath(state, ui, QStringLiteral(R"(\Archive\Inbox)"))->GetItems()->Count(), 1);
        QCOMPARE(GetFolderByPath(state, ui, QStringLiteral(R"(\Personal Folders\Inbox)"))->GetItems()->Count(), 0);
    }

    // With no application linked, the lookup returns null quietly and doesn't treat it as an error
    // to report.
    void getFolderByPathWithoutLink()
    {
        ProgramState state;
        test::ScriptedUi ui;
        ui.ExpectNoMessages();
        QVERIFY(!GetFolderByPath(state, ui, QStringLiteral(R"(\Personal Folders\Inbox)")));
    }

    // An error raised at any of three depths of the lookup must end the same way: null is returned
    // and the user sees one message.
    void getFolderByPathShowsLookupError_data()
    {
        QTest::addColumn<int>("where");  // 0 the session, 1 the stores' lookup, 2 a subfolder list
        QTest::newRow("session") << 0;
        QTest::newRow("store lookup") << 1;
        QTest::newRow("subfolders") << 2;
    }
    void getFolderByPathShowsLookupError()
    {
        QFETCH(int, where);
        // The path searched later exists in full, so only the failure set here can make the lookup
        // return null.
        auto app = TwoStores();
        // The three cases fail in turn at getting the session's folders, at finding a folder by
        // name, and at listing the subfolders of Inbox, which is reached only after the store and
        // Inbox were found.
        if (where == 0)
            app->Fail(Op::SessionFolders, "The session is gone.");
        else if (where == 1)
            app->Fail(Op::FolderNamed, "The session is gone.");
        else
            app->Store(1).Folder(1).Fail(Op::Folders, "The session is gone.");
        ProgramState state;
        state.OutlookApp = app;
        test::ScriptedUi ui;
        QVERIFY(!GetFolderByPath(state, ui, QStringLiteral(R"(\Personal Folders\Inbox\Work)")));
        // One message for the whole lookup, not one for each level the error passes through.
        QCOMPARE(ui.Messages().size(), size_t(1));
        const auto& m = ui.Messages().front();
        QCOMPARE(m.text, QStringLiteral("The session is gone."));
        QCOMPARE(m.buttons, MsgButtons::OK);
        // A failed lookup is shown without an icon, under the program's name; a failed link has
        // the critical icon and a title of its own.
        QCOMPARE(m.icon, MsgIcon::None);
        QCOMPARE(m.title, QStringLiteral("Tidewell"));
    }

    void linkOutlookSucceeds()
    {
        ProgramState state;
        // Totals left from an earlier link; values other than 0 make the reset visible.
        state.TotalFolders = 4;
        state.TotalItems = 99;
        test::RecordingStatus status;
        test::ScriptedUi ui;
        ui.ExpectNoMessages();
        auto app = TwoStores();
        // The old object is dropped before the factory runs.
        state.OutlookApp = std::make_shared<MemoryApplication>();
        // The factory captures state by reference and so sees it as it is at the moment of the
        // call. That is how the test proves the order: old link released first, new application
        // made after.
        bool oldDroppedFirst = false;
        auto factory = [&]() -> std::shared_ptr<Application> {
            oldDroppedFirst = !state.OutlookApp;
            return app;
        };
        QVERIFY(LinkOutlook(state, status, ui, factory));
        QVERIFY(oldDroppedFirst);
        // QCOMPARE needs both sides to be of one type, hence the conversion to a pointer to the
        // base class.
        QCOMPARE(state.OutlookApp, std::shared_ptr<Application>(app));
        QCOMPARE(state.TotalFolders, 0);
        QCOMPARE(state.TotalItems, 0);
        // Exactly two reports, 10 percent before the factory runs and 25 once the link stands.
        QCOMPARE(status.calls.size(), size_t(2));
        QCOMPARE(status.calls[0].action, QStringLiteral("Linking with MS Outlook..."));
        QCOMPARE(status.calls[0].percent, std::optional<double>(10));
        QCOMPARE(status.calls[1].action, QStringLiteral("Linked with MS Outlook."));
        QCOMPARE(status.calls[1].percent, std::optional<double>(25));
    }

    // When the factory throws, the error's text goes into a message box and LinkOutlook returns
    // false; the exception doesn't reach the caller.
    void linkOutlookShowsFactoryError()
    {
        ProgramState state;
        state.TotalFolders = 4;
        state.TotalItems = 99;
        state.OutlookApp = TwoStores();
        test::RecordingStatus status;
        test::ScriptedUi ui;
        auto factory = []() -> std::shared_ptr<Application> {
            throw Error(QStringLiteral("Cannot open the store /home/u/Mail."));
        };
        QVERIFY(!LinkOutlook(state, status, ui, factory));
        // The earlier link is not restored after a failure: it was dropped before the factory ran,
        // and the totals that belonged to it are cleared as well.
        QVERIFY(!state.OutlookApp);
        QCOMPARE(state.TotalFolders, 0);
        QCOMPARE(state.TotalItems, 0);
        QCOMPARE(ui.Messages().size(), size_t(1));
        const auto& m = ui.Messages().front();
        QCOMPARE(m.text, QStringLiteral("Cannot open the store /home/u/Mail."));
        QCOMPARE(m.icon, MsgIcon::Critical);
        QCOMPARE(m.title, QStringLiteral("Init Outlook"));
        // The status stays at the first step, since the report of success is not made.
        QCOMPARE(status.LastAction(), QStringLiteral("Linking with MS Outlook..."));
    }

    // A factory may also return null without throwing. That counts as not linked, but no message
    // is shown, unlike the case of a thrown error.
    void linkOutlookWithoutApplicationIsQuiet()
    {
        ProgramState state;
        state.TotalItems = 7;
        state.OutlookApp = TwoStores();
        test::RecordingStatus status;
        test::ScriptedUi ui;
        ui.ExpectNoMessages();
        QVERIFY(!LinkOutlook(state, status, ui, [] { return std::shared_ptr<Application>(); }));
        QVERIFY(!state.OutlookApp);
        QCOMPARE(state.TotalItems, 0);
        // Only the opening report was made; the second one needs an application.
        QCOMPARE(status.calls.size(), size_t(1));
    }

    // After unlinking, a path that was valid before finds nothing, and neither the unlinking nor
    // the lookup shows a message.
    void unlinkOutlookDropsTheLink()
    {
        ProgramState state;
        state.OutlookApp = TwoStores();
        test::ScriptedUi ui;
        ui.ExpectNoMessages();
        QVERIFY(UnlinkOutlook(state, ui));
        QVERIFY(!state.OutlookApp);
        QVERIFY(!GetFolderByPath(state, ui, QStringLiteral(R"(\Archive)")));
    }
};

QTEST_GUILESS_MAIN(TestModOutlook)
#include "tst_modoutlook.moc"
