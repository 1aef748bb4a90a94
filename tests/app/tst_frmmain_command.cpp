// The main window's run of the command line: the link timer, the command carried out once
// linked, and how the program ends.

#include "MainWindowTest.h"
#include "app/frmBusy.h"
#include "app/frmSplash.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace tw;
using namespace tw::test;

namespace {

// Drives the main window by hand and checks what it did. The cases build a window with Make and
// fire the link timer, call ProcessCommand directly or trigger a way out. They then compare the
// ordered list in calls, the widgets and the shared state_ with what is expected. Cases with a
// _data slot run once for each of its rows.
class FakeApplication final : public outlook::Application {
public:
    // Null is enough here: shutdownOrder needs only a link that is set and can be dropped, and
    // walks no folders.
    std::unique_ptr<outlook::Folders> SessionFolders() override { return nullptr; }
};

}  // namespace

class TestFrmMainCommand : public MainWindowTest {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row too, so a window reference got from Make
    // must not outlive its row.
    void init() { Reset(); }
    void cleanup() { main_.reset(); }

    // The link timer, 1000 ms after the load, tries the link once; it fails, and then the
    // command line, which would export and close, is left alone.
    void linkTimer()
    {
        RecordingMain& w = Make(QStringLiteral("/export /close"));
        w.Load();
        QCOMPARE(w.Timer1->interval(), 1000);
        QVERIFY(w.Timer1->isActive());
        // Called directly, so the case does not have to wait the second out.
        w.Timer1_Timer();
        QCOMPARE(w.lblAction->text(), QStringLiteral("Linked with MS Outlook failed!."));
        QCOMPARE(w.ProgressBar1->value(), 0);
        QVERIFY(!w.Timer1->isActive());
        // The whole list is compared: the load's own entry is there and no DoExport(silent)
        // follows it.
        QCOMPARE(w.calls, QStringList{QStringLiteral("LoadProfileList")});
        QVERIFY(!state_->CloseAfterExport);
        // With a window to look at, a failed link is no failed run; the unattended case below
        // expects 1.
        QCOMPARE(w.ExitCode(), 0);
    }

    // In a window the link waits the splash's second; where nobody can see one, the link
    // starts at the first event pass after the load.
    void linkDelay_data()
    {
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<int>("interval");
        QTest::newRow("window") << false << 1000;
        QTest::newRow("no display") << true << 0;
    }

    void linkDelay()
    {
        QFETCH(bool, unattended);
        QFETCH(int, interval);
        RecordingMain& w = Make(QStringLiteral("/export /close"));
        // Set before Load, because the timer is already running with its interval when Load
        // returns.
        w.SetUnattended(unattended);
        w.Load();
        QCOMPARE(w.Timer1->interval(), interval);
        // Even an interval of 0 fires only when events are processed, and none are here, so the
        // timer is still active.
        QVERIFY(w.Timer1->isActive());
    }

    // Where nobody can see the window, a /close run whose link fails ends, with a failure.
    void linkFailureEndsAnUnattendedRun()
    {
        RecordingMain& w = Make(QStringLiteral("/export /close"));
        w.SetUnattended(true);
        QSignalSpy ended(&w, &frmMain::Ended);
        w.Load();
        w.Timer1_Timer();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(w.ExitCode(), 1);
        // Only the export's absence is checked, as the list holds entries of other steps as well.
        QVERIFY(!w.calls.contains(QStringLiteral("DoExport(silent)")));
    }

    // A source that links: the link is made when the timer fires, then the command line runs.
    void linkTimerLinks()
    {
        int attempts = 0;
        auto app = SampleApp();
        RecordingMain& w = Make(QStringLiteral("/export"), [&] {
            ++attempts;
            return app;
        });
        w.Load();
        // The factory counts its calls: still 0 after the load, 1 after the timer, so the load
        // itself does not link.
        QCOMPARE(attempts, 0);
        w.Timer1_Timer();
        QCOMPARE(w.lblAction->text(), QStringLiteral("Linked with MS Outlook."));
        QCOMPARE(attempts, 1);
        QVERIFY(!w.Timer1->isActive());
        // The cast gives both sides one pointer type; what is compared is that they point to the
        // same object.
        QCOMPARE(state_->OutlookApp, std::static_pointer_cast<outlook::Application>(app));
        // The extra parentheses keep the macro from splitting the list at its comma.
        QCOMPARE(w.calls, (QStringList{QStringLiteral("LoadProfileList"), QStringLiteral("DoExport(silent)")}));
    }

    void processCommand_data()
    {
        QTest::addColumn<QString>("commandLine");
        // The profile expected after the run; rows that give start expect the selection to stay at
        // Work.
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("closeAfterExport");
        const QString start = QStringLiteral("Work");
        QTest::newRow("nothing") << QString() << start << QStringList() << false;
        // With /? present the other three options are dropped: Work stays, nothing is exported and
        // the close flag stays false.
        QTest::newRow("help only") << QStringLiteral("/profile=abc /export /close /?") << start
                                   << QStringList{QStringLiteral("ShowStartup")} << false;
        // The match ignores case, and the name passed on is the list's spelling: ABC selects abc.
        QTest::newRow("profile in other case") << QStringLiteral("/PROFILE=ABC") << QStringLiteral("abc")
                                               << QStringList{QStringLiteral("ProfileSelected:abc")} << false;
        QTest::newRow("unknown profile") << QStringLiteral("/profile=nothere") << start << QStringList() << false;
        // Blanks before the equals sign keep /profile from being recognised, yet the /export after
        // it still runs, for Work.
        QTest::newRow("ignored option exports current")
            << QStringLiteral("/profile   =abc /export") << start
            << QStringList{QStringLiteral("DoExport(silent)")} << false;
        // The flag alone ends nothing: without an export no shutdown step is recorded.
        QTest::newRow("close without export") << QStringLiteral("/close") << start << QStringList() << true;
        // The value runs over its blank up to the next option, so "my mail" finds My Mail. The
        // profile is picked before the export, and the shutdown follows it.
        QTest::newRow("name with blanks, export, close")
            << QStringLiteral("/profile=my mail /export /close") << QStringLiteral("My Mail")
            << QStringList{QStringLiteral("ProfileSelected:My Mail"), QStringLiteral("DoExport(silent)"),
                           QStringLiteral("SaveProfile(unlinked)"), QStringLiteral("UnlinkOutlook"),
                           QStringLiteral("SaveLastProfile(unlinked)")}
            << true;
    }

    void processCommand()
    {
        QFETCH(QString, commandLine);
        QFETCH(QString, profile);
        QFETCH(QStringList, calls);
        QFETCH(bool, closeAfterExport);
        RecordingMain& w = Make(commandLine);
        w.cmbProfile->addItems({QStringLiteral("abc"), QStringLiteral("My Mail"), QStringLiteral("Work")});
        // Selecting by code sets CurrentProfile but records no ProfileSelected, so the expected
        // lists have no entry for it.
        w.cmbProfile->setCurrentIndex(2);
        QCOMPARE(state_->CurrentProfile, QStringLiteral("Work"));
        w.ProcessCommand();
        QCOMPARE(w.cmbProfile->currentText(), profile);
        QCOMPARE(state_->CurrentProfile, profile);
        QCOMPARE(w.calls, calls);
        QCOMPARE(state_->CloseAfterExport, closeAfterExport);
    }

    // In the window a profile that is not there changes nothing, as before, but the status line
    // says so.
    void unknownProfileShownInTheStatus()
    {
        RecordingMain& w = Make(QStringLiteral("/profile=Gone"));
        w.cmbProfile->addItems({QStringLiteral("abc"), QStringLiteral("Work")});
        w.cmbProfile->setCurrentIndex(1);
        w.ProcessCommand();
        QCOMPARE(w.cmbProfile->currentText(), QStringLiteral("Work"));
        QCOMPARE(w.lblAction->text(), QStringLiteral("No profile named 'Gone'."));
    }

    void shutdownOrder_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("cmdClose") << QStringLiteral("cmdClose");
        QTest::newRow("mnuFileExit") << QStringLiteral("mnuFileExit");
        QTest::newRow("close box") << QStringLiteral("close box");
        QTest::newRow("export with /close") << QStringLiteral("export");
    }

    void shutdownOrder()
    {
        QFETCH(QString, trigger);
        RecordingMain& w = Make();
        w.Load();
        w.show();
        // Drops what the load recorded, leaving only the steps from the trigger on.
        w.calls.clear();
        // With a link set, the first save is recorded as linked and the last one as unlinked,
        // which pins UnlinkOutlook between them.
        state_->OutlookApp = std::make_shared<FakeApplication>();
        QSignalSpy ended(&w, &frmMain::Ended);
        QStringList expected{QStringLiteral("SaveProfile(linked)"), QStringLiteral("UnlinkOutlook"),
                             QStringLiteral("SaveLastProfile(unlinked)")};
        if (trigger == QLatin1String("cmdClose")) {
            QTest::mouseClick(w.cmdClose, Qt::LeftButton);
        } else if (trigger == QLatin1String("mnuFileExit")) {
            w.mnuFileExit->trigger();
        } else if (trigger == QLatin1String("close box")) {
            QVERIFY(w.close());
        } else {
            // Sets by hand the flag that /close would set; the menu's export is then recorded as
            // DoExport, without silent, ahead of the three shutdown steps.
            state_->CloseAfterExport = true;
            w.mnuFileExport->trigger();
            expected.prepend(QStringLiteral("DoExport"));
        }
        QCOMPARE(w.calls, expected);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!w.isVisible());
        QVERIFY(!state_->OutlookApp);
        // The shutdown runs once, however often the close is asked for.
        w.close();
        QCOMPARE(w.calls, expected);
        QCOMPARE(ended.count(), 1);
    }

    void exportWithoutCloseStaysOpen()
    {
        RecordingMain& w = Make();
        w.Load();
        w.show();
        w.calls.clear();
        // The same trigger as the last row of shutdownOrder, but without the flag set, so the list
        // stops at DoExport.
        w.mnuFileExport->trigger();
        QCOMPARE(w.calls, QStringList{QStringLiteral("DoExport")});
        QVERIFY(w.isVisible());
    }
};

QTEST_MAIN(TestFrmMainCommand)
#include "tst_frmmain_command.moc"
