// The real main window, offscreen, with its profiles, rebuilds and exports wired as the user
// meets them: a real settings file, the memory source and the real record writers.

#include "app/frmBusy.h"
#include "app/frmMain.h"
#include "records/modExportBin.h"
#include "settings/SettingsStore.h"
#include "support/MemorySource.h"
#include "support/ScriptedUi.h"
#include "support/WindowTest.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <optional>

using namespace tw;
using tw::test::ScriptedUi;

namespace {

// Store "Personal Folders": Inbox (3 mails), Calendar (1 appointment).
std::shared_ptr<memory::MemoryApplication> SampleApp()
{
    auto app = std::make_shared<memory::MemoryApplication>();
    auto& store = app->AddStore(QStringLiteral("Personal Folders"));
    auto& inbox = store.AddFolder(QStringLiteral("Inbox"), ItemKind::Mail);
    for (int i = 0; i < 3; ++i)
        inbox.AddItem(QStringLiteral("MailItem"));
    store.AddFolder(QStringLiteral("Calendar"), ItemKind::Appointment).AddItem(QStringLiteral("AppointmentItem"));
    return app;
}

const QString kInbox = QStringLiteral("\\Personal Folders\\Inbox");
const QString kCalendar = QStringLiteral("\\Personal Folders\\Calendar");

QStringList Entries(const QComboBox& box)
{
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries << box.itemText(i);
    return entries;
}

// Where the view draws a node's check box.
QPoint CheckBoxOf(QTreeView& view, const QModelIndex& index)
{
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = view.visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay
                      | QStyleOptionViewItem::HasDecoration;
    option.decorationSize = view.iconSize();
    return view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &view).center();
}

}  // namespace

// Notes where a window stands when its native window is made.
class PlaceWhenMade final : public QObject {
public:
    PlaceWhenMade(QWidget& window, std::optional<QPoint>& madeAt) : window_(window), madeAt_(madeAt)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ && event->type() == QEvent::WinIdChange && !madeAt_)
            madeAt_ = window_.pos();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
    std::optional<QPoint>& madeAt_;
};

class TestMainWindowProfiles : public test::WindowTest {
    Q_OBJECT

private:
    std::shared_ptr<memory::MemoryApplication> source_;

    frmMain& Make(const QString& commandLine = {})
    {
        return MakeWindow([this] { return source_; }, commandLine);
    }

    void Write(const QString& section, const QString& key, const QString& value)
    {
        store_->WriteSetting(section, key, value);
    }

    // "Work": Inbox checked, its own options, output into the test's folder; "Home": nothing yet.
    void AddProfiles()
    {
        Write(QStringLiteral("Profiles"), QStringLiteral("Work"), QString());
        Write(QStringLiteral("Profiles"), QStringLiteral("Home"), QString());
        const QString work = QStringLiteral("Profile_Work");
        Write(work, QStringLiteral("CheckDate"), QStringLiteral("0"));
        Write(work, QStringLiteral("Periods"), QStringLiteral("3"));
        Write(work, QStringLiteral("PeriodType"), QStringLiteral("weeks"));
        Write(work, QStringLiteral("Att"), QStringLiteral("1"));
        Write(work, QStringLiteral("AttSize"), QStringLiteral("25"));
        Write(work, QStringLiteral("AutoRefresh"), QStringLiteral("0"));
        Write(work, QStringLiteral("SyncPath"), dir_->path() + QLatin1Char('/'));
        Write(work, kInbox, QStringLiteral("True"));
        Write(work, kInbox + QStringLiteral("_ITEMTYPE"), QStringLiteral("MAIL"));
        Write(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("Work"));
    }

    void Pick(frmMain& w, int index)
    {
        w.cmbProfile->setCurrentIndex(index);
        emit w.cmbProfile->activated(index);
    }

private slots:
    void init()
    {
        ResetWindowTest();
        source_ = SampleApp();
    }
    void cleanup() { main_.reset(); }

    // At the load the last profile comes back with its options and its folders, before any link;
    // picking another one shows its own, and asks to relink when it has no folders.
    void lastProfileAndPick()
    {
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        QCOMPARE(Entries(*w.cmbProfile), (QStringList{QStringLiteral("Work"), QStringLiteral("Home")}));
        QCOMPARE(w.cmbProfile->currentText(), QStringLiteral("Work"));
        QVERIFY(!state_->OutlookApp);
        QCOMPARE(w.Tree().Count(), 2);
        QVERIFY(w.Tree().Find(kInbox)->Checked());
        QCOMPARE(w.chkCheckDate->checkState(), Qt::Unchecked);
        QCOMPARE(w.txtPeriods->text(), QStringLiteral("3"));
        QCOMPARE(w.cmbPeriodType->currentText(), QStringLiteral("weeks"));
        QCOMPARE(w.lblPeriodDays->text(), QStringLiteral("(=21 days)"));
        QCOMPARE(w.chkAtt->checkState(), Qt::Checked);
        QCOMPARE(w.cmbAttSize->currentText(), QStringLiteral("25"));
        QCOMPARE(w.chkAutoRefreshTotals->checkState(), Qt::Unchecked);
        QCOMPARE(w.lblTotalItemsChecked->text(), QStringLiteral("?"));
        QVERIFY(w.cmdExport->isEnabled());
        QVERIFY(w.isEnabled());

        // Changes made to Work before the pick: a count typed and its folder cleared.
        w.txtPeriods->setText(QStringLiteral("5"));
        w.Tree().SetChecked(*w.Tree().Find(kInbox), false);
        ui_->QueueAnswer(MsgAnswer::No);
        Pick(w, 1);
        QCOMPARE(ui_->MessageTexts(), QStringList{QStringLiteral("No known folders, relink with MS Outlook to refresh?")});
        QCOMPARE(w.Tree().Count(), 0);
        QCOMPARE(w.txtPeriods->text(), QStringLiteral("2"));
        QCOMPARE(w.cmbPeriodType->currentText(), QStringLiteral("months"));
        QCOMPARE(w.lblPeriodDays->text(), QStringLiteral("(=61 days)"));
        QCOMPARE(w.chkCheckDate->checkState(), Qt::Checked);
        QCOMPARE(store_->ReadSetting(QStringLiteral("settings"), QStringLiteral("lastprofile")), QStringLiteral("Home"));
        // Work was saved as it was left, as closing the window saves it.
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("Periods")), QStringLiteral("5"));
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), kInbox, QStringLiteral("<none>")),
                 QStringLiteral("<none>"));
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("AttSize")), QStringLiteral("25"));
        // Nothing of Work went into Home's section.
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Home"), QStringLiteral("Periods"), QStringLiteral("<none>")),
                 QStringLiteral("<none>"));

        // Picking the profile that is current again asks nothing.
        Pick(w, 1);
        QCOMPARE(ui_->Messages().size(), std::size_t{1});
    }

    // "+" adds a profile and selects it; "-" deletes the current one and the first one left
    // becomes current.
    void addAndDeleteButtons()
    {
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        w.show();
        ui_->QueueInput(QStringLiteral("Travel"));
        ui_->QueueAnswer(MsgAnswer::No);  // no folders yet: no relink
        QTest::mouseClick(w.cmdProfileAdd, Qt::LeftButton);
        QCOMPARE(Entries(*w.cmbProfile), (QStringList{QStringLiteral("Work"), QStringLiteral("Home"), QStringLiteral("Travel")}));
        QCOMPARE(w.cmbProfile->currentText(), QStringLiteral("Travel"));
        QCOMPARE(state_->CurrentProfile, QStringLiteral("Travel"));

        ui_->QueueAnswer(MsgAnswer::Yes);
        QTest::mouseClick(w.cmdProfileDelete, Qt::LeftButton);
        QCOMPARE(ui_->MessageTexts().last(), QStringLiteral("Are you sure you want to delete profile 'Travel' ?"));
        QCOMPARE(Entries(*w.cmbProfile), (QStringList{QStringLiteral("Work"), QStringLiteral("Home")}));
        QCOMPARE(w.cmbProfile->currentText(), QStringLiteral("Work"));
        QCOMPARE(w.Tree().Count(), 2);
        QVERIFY(store_->ListSection(QStringLiteral("Profile_Travel")).isEmpty());
    }

    // The very first run: the name dialog cancelled leaves the program open without a profile,
    // and Export stays disabled until a tree is built.
    void firstRunCancelled()
    {
        frmMain& w = Make();
        ui_->QueueInput(QString());
        w.Load();
        QCOMPARE(ui_->MessageTexts(), QStringList{QStringLiteral(
                                          "You do not have any profiles defined yet. Please specify one in the next dialog.")});
        QCOMPARE(w.cmbProfile->count(), 0);
        QCOMPARE(state_->CurrentProfile, QString());
        QVERIFY(!w.cmdExport->isEnabled());
        QVERIFY(w.isEnabled());
        // The link was made for the first run.
        QVERIFY(state_->OutlookApp);
    }

    // During the export the window is locked and only Cancel on the busy window answers; a close
    // asked for meanwhile stops the export and takes effect when the command has ended.
    void closeDuringExportWaitsForItsEnd()
    {
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        w.show();
        state_->OutlookApp = source_;
        QSignalSpy ended(&w, &frmMain::Ended);
        bool lockedWithCancelUsable = false;
        bool closedMeanwhile = false;
        QStringList statuses;
        ui_->OnDoEvents([&] {
            statuses << w.lblAction->text();
            if (!w.HasBusy() || !w.Busy().isVisible() || closedMeanwhile)
                return;
            lockedWithCancelUsable = !w.isEnabled() && !w.tvOutlook->isEnabled() && !w.mnuFileExport->isEnabled()
                                     && w.Busy().cmdCancel->isEnabled();
            closedMeanwhile = true;
            w.close();
            QCOMPARE(ended.count(), 0);
        });
        w.DoExport(true);
        QVERIFY(closedMeanwhile);
        QVERIFY(lockedWithCancelUsable);
        QVERIFY(statuses.contains(QStringLiteral("Export interrupted by user.")));
        QCOMPARE(ended.count(), 1);
        QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("Work.twf"))));
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), kInbox), QStringLiteral("True"));
    }

    // A close during a relink waits for the tree to be whole, so that the profile saved at the
    // end holds its checks, not those of a half-built tree.
    void closeDuringRelinkSavesTheWholeTree()
    {
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        w.show();
        QSignalSpy ended(&w, &frmMain::Ended);
        bool closedMeanwhile = false;
        ui_->OnDoEvents([&] {
            // The walk has added the inbox, but its stored check is not back on it yet.
            const TreeNode* inbox = w.Tree().Find(kInbox);
            if (!closedMeanwhile && inbox && !inbox->Checked()) {
                closedMeanwhile = true;
                w.close();
            }
        });
        w.ReLink();
        QVERIFY(closedMeanwhile);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), kInbox), QStringLiteral("True"));
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), kCalendar, QStringLiteral("none")),
                 QStringLiteral("none"));
    }

    // /profile= picks a profile in any letter case, /export writes it, /close ends with status 0;
    // a failed export ends with 1.
    void commandLineExport_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("completed") << true << 0;
        QTest::newRow("failed") << false << 1;
    }
    void commandLineExport()
    {
        QFETCH(bool, writable);
        QFETCH(int, exitCode);
        AddProfiles();
        Write(QStringLiteral("Settings"), QStringLiteral("LastProfile"), QStringLiteral("Home"));
        Write(QStringLiteral("Profile_Work"), QStringLiteral("SyncPath"),
              writable ? dir_->path() + QLatin1Char('/') : QStringLiteral("/proc/"));
        frmMain& w = Make(QStringLiteral("/export /profile=WORK /close"));
        QSignalSpy ended(&w, &frmMain::Ended);
        ui_->QueueAnswer(MsgAnswer::No);  // Home, selected at the load, has no folders
        w.Load();
        w.Timer1_Timer();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(w.ExitCode(), exitCode);
        QCOMPARE(QFile::exists(dir_->filePath(QStringLiteral("Work.twf"))), writable);
        QCOMPARE(store_->ReadSetting(QStringLiteral("settings"), QStringLiteral("lastprofile")), QStringLiteral("Work"));
        QVERIFY(ui_->SaveRequests().empty());
    }

    // A click on a check box toggles the folder; only a click on a folder itself changes which
    // folder "Total items in selected folder" describes.
    void checkBoxClickKeepsTheSelectedFolder()
    {
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        state_->OutlookApp = source_;
        w.ReLink();
        const QModelIndex inbox = w.Tree().IndexOf(*w.Tree().Find(kInbox));
        const QModelIndex calendar = w.Tree().IndexOf(*w.Tree().Find(kCalendar));
        QTest::mouseClick(w.tvOutlook->viewport(), Qt::LeftButton, {}, w.tvOutlook->visualRect(inbox).center());
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("3"));
        QVERIFY(!w.Tree().Find(kCalendar)->Checked());
        QTest::mouseClick(w.tvOutlook->viewport(), Qt::LeftButton, {}, CheckBoxOf(*w.tvOutlook, calendar));
        QVERIFY(w.Tree().Find(kCalendar)->Checked());
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("3"));
        QTest::mouseClick(w.tvOutlook->viewport(), Qt::LeftButton, {}, w.tvOutlook->visualRect(calendar).center());
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("1"));
    }

    // Moving through the tree with the keyboard describes the folder moved to, as a click does;
    // a folder that is not there shows "?" without a box that would stop the keys.
    void keyboardMovesShowTheFolderTotal()
    {
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        state_->OutlookApp = source_;
        w.ReLink();
        const QModelIndex inbox = w.Tree().IndexOf(*w.Tree().Find(kInbox));
        QTest::mouseClick(w.tvOutlook->viewport(), Qt::LeftButton, {}, w.tvOutlook->visualRect(inbox).center());
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("3"));
        const QString below = w.Tree().NodeOf(w.tvOutlook->indexBelow(inbox))->Key();
        QTest::keyClick(w.tvOutlook, Qt::Key_Down);
        QCOMPARE(w.Tree().NodeOf(w.tvOutlook->currentIndex())->Key(), below);
        QCOMPARE(w.lblTotalCurrent->text(), below == kCalendar ? QStringLiteral("1") : QStringLiteral("3"));
        QTest::keyClick(w.tvOutlook, Qt::Key_Up);
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("3"));

        ui_->ExpectNoMessages();
        state_->OutlookApp.reset();
        QTest::keyClick(w.tvOutlook, Qt::Key_Down);
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("?"));
        // A rebuild moves the current folder too, but that is no move of the user's.
        w.lblTotalCurrent->setText(QStringLiteral("0"));
        w.ReLinkPrevious();
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("0"));
    }

    // Leaving the file dialog of Export without a file leaves no "Saving profile..." behind.
    void exportNotChosenEndsReady_data()
    {
        QTest::addColumn<bool>("overwriteAsked");
        QTest::newRow("dialog cancelled") << false;
        QTest::newRow("overwrite declined") << true;
    }

    void exportNotChosenEndsReady()
    {
        QFETCH(bool, overwriteAsked);
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        const QString existing = dir_->filePath(QStringLiteral("Work.twf"));
        if (overwriteAsked) {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            ui_->QueueSaveChoice(SaveFileChoice{existing, QStringLiteral("Work.twf")});
            ui_->QueueAnswer(MsgAnswer::Cancel);
        } else {
            ui_->QueueSaveChoice(std::nullopt);
        }
        QStringList statuses;
        ui_->OnDoEvents([&] { statuses << w.lblAction->text(); });
        w.DoExport(false);
        QVERIFY(statuses.contains(QStringLiteral("Saving profile...")));
        QCOMPARE(w.lblAction->text(), QStringLiteral("Ready"));
        QVERIFY(w.isEnabled());
    }

    // A stored grey check state is shown grey; the user's click makes it an ordinary box.
    void greyCheckState()
    {
        AddProfiles();
        Write(QStringLiteral("Profile_Work"), QStringLiteral("Att"), QStringLiteral("2"));
        frmMain& w = Make();
        w.Load();
        w.show();
        QCOMPARE(w.chkAtt->checkState(), Qt::PartiallyChecked);
        QTest::mouseClick(w.chkAtt, Qt::LeftButton);
        QCOMPARE(w.chkAtt->checkState(), Qt::Checked);
        QTest::mouseClick(w.chkAtt, Qt::LeftButton);
        QTest::mouseClick(w.chkAtt, Qt::LeftButton);
        QCOMPARE(w.chkAtt->checkState(), Qt::Checked);
        w.SaveProfile();
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("Att")), QStringLiteral("1"));
    }

    // The window opens centred, its top edge on the screen.
    void opensCentred()
    {
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect available = w.screen()->availableGeometry();
        const QRect frame = w.frameGeometry();
        QVERIFY(frame.top() >= available.top());
        QVERIFY(frame.left() >= available.left());
        if (frame.width() <= available.width() && frame.height() <= available.height())
            QVERIFY((frame.center() - available.center()).manhattanLength() <= 2);
    }

    // The window is made where it opens: a window manager that places a window as it maps it
    // (openbox) otherwise keeps the place the window was made at, the screen's corner, with the
    // title bar above the screen.
    void madeWhereItOpens()
    {
        AddProfiles();
        frmMain& w = Make();
        w.Load();
        std::optional<QPoint> madeAt;
        PlaceWhenMade watch(w, madeAt);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(madeAt);
        // Only the frame, known once the window is made, may move it a little.
        QVERIFY2((*madeAt - w.pos()).manhattanLength() <= 8,
                 qPrintable(QStringLiteral("made at %1,%2, opened at %3,%4")
                                .arg(madeAt->x()).arg(madeAt->y()).arg(w.pos().x()).arg(w.pos().y())));
    }
};

QTEST_MAIN(TestMainWindowProfiles)
#include "tst_mainwindow_profiles.moc"
