/*
 * Drives the main window through Qt Test and checks its controls, menus, linking, folder tree,
 * status line, busy window, export and splash. Each test builds a fresh window with Make(), acts
 * on it by real clicks or direct calls, and then reads back the widgets, the shared state in
 * state_, the stored settings in store_ and the messages recorded by ui_. No dialog waits for a
 * person: answers are queued in ui_ before the call that asks for them, and OnDoEvents hooks look
 * at the state in the middle of a call. Tests that need a link pass Make() a factory returning
 * SampleApp(), or put the sample into state_->OutlookApp directly.
 */
#include "MainWindowTest.h"
#include "app/AccountCommands.h"
#include "app/frmBusy.h"
#include "app/frmSplash.h"
#include "settings/Keys.h"
#include "sources/accounts/Account.h"
#include "sources/accounts/AccountCopies.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace tw;
using namespace tw::test;

namespace {

// Looks through all descendants, not just direct children, and returns null when nothing of that
// type and name exists. The warning names what was missing; the caller still has to QVERIFY the
// pointer, because that macro leaves only the function it stands in.
template <typename T>
T* Find(QObject& root, const QString& name)
{
    T* found = root.findChild<T*>(name);
    if (!found)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return found;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once per row when
// a slot of the same name with _data exists. A failed check returns from the test at once, so no
// test may rely on cleanup at its own end.
class TestFrmMain : public MainWindowTest {
    Q_OBJECT

private:
    // Clicks a tree node the way a user does, at the centre of its row. The key must be in the
    // tree, since the result of Find is dereferenced unchecked, and the window should be shown
    // first so that the view has a layout to click in.
    static void ClickNode(frmMain& w, const QString& key)
    {
        const QModelIndex index = w.Tree().IndexOf(*w.Tree().Find(key));
        // Scrolling opens collapsed parents and brings the row into the viewport; without it
        // visualRect could be empty or lie outside the visible part, and the click would miss the
        // node.
        w.tvOutlook->scrollTo(index);
        // The click goes to the viewport because that is the widget receiving an item view's mouse
        // events, and visualRect is given in its coordinates.
        QTest::mouseClick(w.tvOutlook->viewport(), Qt::LeftButton, {},
                          w.tvOutlook->visualRect(index).center());
    }

private slots:
    // Runs before every test function and every data row, so rows do not see each other's
    // settings, messages or state.
    void init() { Reset(); }
    // Runs after every row, including one that stopped at a failed check, so the window is gone
    // before the next init.
    void cleanup() { main_.reset(); }

    // Lists the object name, exact class and starting text of each control. The texts are those of
    // a window on which Load has not been called, so a changed default has to be changed here too.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("text");
        // The object name doubles as the row name, so a failure report points at the control, and
        // names must stay unique to tell the rows apart.
        auto row = [](const char* name, const char* cls, const char* text) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << QString::fromLatin1(text);
        };
        row("tvOutlook", "QTreeView", "");
        row("ilOutlook", "tw::ImageList", "");
        row("lblAction", "QLabel", "None");
        row("ProgressBar1", "QProgressBar", "");
        row("chkCheckDate", "QCheckBox", "Only export items from the last");
        row("txtPeriods", "QLineEdit", "1");
        row("cmbPeriodType", "QComboBox", "");
        row("lblPeriodDays", "QLabel", "");
        row("chkAtt", "QCheckBox", "Export attachments of");
        row("cmbAttSize", "QComboBox", "50");
        row("lblAtt1", "QLabel", "Kb max.");
        row("chkAutoRefreshTotals", "QCheckBox", "auto");
        row("cmdRefreshTotals", "QPushButton", "refresh...");
        row("lblTotalFolders", "QLabel", "0");
        row("lblTotalItems", "QLabel", "0");
        row("lblTotalFoldersChecked", "QLabel", "0");
        row("lblTotalItemsChecked", "QLabel", "0");
        row("lblTotalCurrent", "QLabel", "0");
        row("imgTotalFolders", "QLabel", "");
        row("imgTotalItems", "QLabel", "");
        row("cmbProfile", "QComboBox", "");
        row("cmdProfileAdd", "QPushButton", "+");
        row("cmdProfileDelete", "QPushButton", "-");
        row("cmdExport", "QPushButton", "&Export...");
        row("cmdClose", "QPushButton", "&Close");
        row("Timer1", "QTimer", "");
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, text);
        RecordingMain& w = Make();
        QObject* control = Find<QObject>(w, name);
        QVERIFY(control);
        // Compares the class name itself, namespace included, so a subclass of the expected widget
        // fails as well.
        QCOMPARE(QLatin1String(control->metaObject()->className()), className);
        // Stays empty for controls without a text of their own, such as the tree, the progress bar
        // and the timer; their rows expect "". Check boxes and push buttons are both read through
        // QAbstractButton.
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            shown = button->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            shown = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            shown = combo->currentText();
        QCOMPARE(shown, text);
    }

    // These labels are found by text, not by object name. "Evaluating:" has to occur exactly
    // twice, which the contains check alone would not notice.
    void captions()
    {
        RecordingMain& w = Make();
        QStringList texts;
        for (QLabel* label : w.findChildren<QLabel*>())
            texts << label->text();
        for (const char* caption : {"Outlook contents", "Current action:", "Totals overview:", "Total folders:",
                                    "Total items:", "Evaluating:", "Total items in selected folder:",
                                    "Current profile:"})
            QVERIFY2(texts.contains(QLatin1String(caption)), caption);
        QCOMPARE(texts.count(QStringLiteral("Evaluating:")), 2);
    }

    void menus_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("shortcut");
        auto row = [](const char* menu, const char* name, const char* text, QKeySequence key) {
            QTest::newRow(name) << QString::fromLatin1(menu) << QString::fromLatin1(name)
                                << QString::fromLatin1(text) << key;
        };
        row("&File", "mnuFileExport", "&Export...", QKeySequence(QStringLiteral("Ctrl+E")));
        row("&File", "mnuFileSep", "", QKeySequence());
        row("&File", "mnuFileExit", "&Exit", QKeySequence(QStringLiteral("Ctrl+Q")));
        row("&Tools", "mnuToolsReLink", "(Re)&Link with MS Outlook", QKeySequence(QStringLiteral("Ctrl+L")));
        row("&Tools", "mnuToolsSettings", "&Settings...", QKeySequence());
        row("&Help", "mnuStartup", "Startup...", QKeySequence());
        row("&Help", "mnuHelpAbout", "&About...", QKeySequence());
    }

    void menus()
    {
        QFETCH(QString, menu);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QKeySequence, shortcut);
        RecordingMain& w = Make();
        QAction* item = Find<QAction>(w, name);
        QVERIFY(item);
        QCOMPARE(item->text(), text);
        QCOMPARE(item->shortcut(), shortcut);
        // The separator has no text or shortcut to tell it by, so its row is recognised by name;
        // every other row must not be a separator.
        QCOMPARE(item->isSeparator(), name == QLatin1String("mnuFileSep"));
        // Finding the action somewhere in the window is not enough: it must sit in the menu whose
        // title matches, ampersand included.
        bool inMenu = false;
        for (QMenu* m : w.findChildren<QMenu*>())
            if (m->title() == menu && m->actions().contains(item))
                inMenu = true;
        QVERIFY(inMenu);
    }

    // Checks the window in two stages, as constructed and after Load. Exporting stays disabled
    // through both, because there is no link yet; reLinkFillsTree sees it enabled.
    void createdAndLoaded()
    {
        RecordingMain& w = Make();
        QVERIFY(!w.cmdExport->isEnabled());
        QVERIFY(w.cmdExport->isDefault());
        QVERIFY(w.tvOutlook->model() == &w.Tree());
        QCOMPARE(w.cmbPeriodType->count(), 4);
        QCOMPARE(w.cmbPeriodType->itemText(0), QStringLiteral("days"));
        QCOMPARE(w.cmbPeriodType->itemText(3), QStringLiteral("years"));
        // No unit is selected before a profile supplies one, which is why the controls row for
        // this box expects an empty text.
        QCOMPARE(w.cmbPeriodType->currentIndex(), -1);
        QVERIFY(w.cmbAttSize->isEditable());
        QStringList sizes;
        for (int i = 0; i < w.cmbAttSize->count(); ++i)
            sizes << w.cmbAttSize->itemText(i);
        QCOMPARE(sizes, QString::fromLatin1("10 25 50 100 250 500 1000").split(QLatin1Char(' ')));
        QCOMPARE(w.ProgressBar1->minimum(), 0);
        QCOMPARE(w.ProgressBar1->maximum(), 100);
        QCOMPARE(w.Timer1->interval(), 1000);
        QVERIFY(!w.Timer1->isActive());
        // isHidden looks at the control's own hidden flag, so the check works without showing the
        // window. isVisible would be false for any child of a window not on screen and would prove
        // nothing.
        for (QWidget* hidden : std::initializer_list<QWidget*>{w.chkAtt, w.cmbAttSize, w.lblAtt1})
            QVERIFY(hidden->isHidden());

        w.Load();
        // Compares the whole list of recorded calls, so a second call or an additional one during
        // Load fails too.
        QCOMPARE(w.calls, QStringList{QStringLiteral("LoadProfileList")});
        QCOMPARE(w.windowTitle(), QStringLiteral("Tidewell PRO"));
        for (QWidget* shown : std::initializer_list<QWidget*>{w.chkAtt, w.cmbAttSize, w.lblAtt1})
            QVERIFY(!shown->isHidden());
        QVERIFY(!w.imgTotalFolders->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!w.imgTotalItems->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(w.Timer1->isActive());
        QVERIFY(w.isEnabled());
        QVERIFY(!w.cmdExport->isEnabled());
    }

    // The relink fills the tree from the source: stores and folders with their images.
    void reLinkFillsTree()
    {
        RecordingMain& w = Make({}, [] { return SampleApp(); });
        w.show();
        w.ReLink();
        // Node numbers start at 1: the store is node 1 and counts as a folder, which makes three
        // folders in all. The four items include the three that nodeClick finds in the Inbox.
        QCOMPARE(w.Tree().Count(), 3);
        QCOMPARE(w.Tree().Node(1).Key(), QStringLiteral("\\Personal Folders"));
        QCOMPARE(w.Tree().Node(3).Image(), QStringLiteral("appointment"));
        QCOMPARE(w.lblTotalFolders->text(), QStringLiteral("3"));
        QCOMPARE(w.lblTotalItems->text(), QStringLiteral("4"));
        QCOMPARE(w.lblAction->text(), QStringLiteral("Ready"));
        QVERIFY(w.tvOutlook->isExpanded(w.Tree().IndexOf(w.Tree().Node(1))));
        QVERIFY(w.isEnabled());
        QVERIFY(w.cmdExport->isEnabled());
    }

    // Make() gets no factory here, so linking fails. The failure must give one message, leave the
    // tree empty and still bring the status line back to "Ready".
    void reLinkWithoutSource()
    {
        RecordingMain& w = Make();
        w.show();
        w.ReLink();
        QCOMPARE(ui_->MessageTexts(),
                 QStringList{QStringLiteral("Cannot link with Microsoft Outlook(c), is it installed?"
                                            "Tidewell cannot continue without the link")});
        QCOMPARE(ui_->Messages().front().title, QStringLiteral("Error"));
        QCOMPARE(w.lblAction->text(), QStringLiteral("Ready"));
        QCOMPARE(w.Tree().Count(), 0);
    }

    // A click on a node shows its folder's item count; without a link the folder is not there.
    void nodeClick()
    {
        RecordingMain& w = Make();
        w.Tree().AddFolder(QStringLiteral("\\Personal Folders\\Inbox"), QStringLiteral("MAIL"), false);
        w.show();
        // Waits until the window is on screen, so that the row's rectangle is laid out before the
        // click is aimed at it.
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        ClickNode(w, QStringLiteral("\\Personal Folders\\Inbox"));
        QCOMPARE(ui_->MessageTexts(), QStringList{QStringLiteral("Folder not present in MS Outlook, please relink")});
        QCOMPARE(ui_->Messages().front().icon, MsgIcon::Exclamation);
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("0"));

        // Puts the link in place without a relink, so the tree keeps its node and only the lookup
        // of the folder changes. The message count must then stay at one.
        state_->OutlookApp = SampleApp();
        ClickNode(w, QStringLiteral("\\Personal Folders\\Inbox"));
        QCOMPARE(w.lblTotalCurrent->text(), QStringLiteral("3"));
        QCOMPARE(ui_->Messages().size(), std::size_t{1});
    }

    // Toggling a check in the view passes it down, colours the ancestors and updates the totals.
    void checkToggle()
    {
        RecordingMain& w = Make();
        state_->OutlookApp = SampleApp();
        // Adding a folder also creates its missing store node. The nodes are therefore 1 for the
        // store, 2 for the Inbox and 3 for the Calendar, which the indexes below rely on.
        w.Tree().AddFolder(QStringLiteral("\\Personal Folders\\Inbox"), QStringLiteral("MAIL"), false);
        w.Tree().AddFolder(QStringLiteral("\\Personal Folders\\Calendar"), QStringLiteral("APPOINTMENT"), false);
        FolderTree& tree = w.Tree();
        const QModelIndex store = tree.IndexOf(tree.Node(1));
        const QModelIndex inbox = tree.IndexOf(tree.Node(2));

        w.chkAutoRefreshTotals->setChecked(true);
        // With "auto" on, checking the store alone must check both children and recount at once:
        // three folders, the store included, and four items.
        QVERIFY(tree.setData(store, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(tree.Node(2).Checked() && tree.Node(3).Checked());
        QCOMPARE(w.lblTotalFoldersChecked->text(), QStringLiteral("3"));
        QCOMPARE(w.lblTotalItemsChecked->text(), QStringLiteral("4"));
        QCOMPARE(w.lblAction->text(), QStringLiteral("Ready"));

        // With "auto" off the checks still change, but the totals turn to "?" instead of keeping
        // stale numbers until the refresh button is pressed. Only the Inbox is left checked then,
        // hence one folder with three items, while the store above it shows the partial colour.
        w.chkAutoRefreshTotals->setChecked(false);
        QVERIFY(tree.setData(store, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(tree.setData(inbox, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(tree.Node(1).ForeColor(), PartialColor());
        QCOMPARE(w.lblTotalFoldersChecked->text(), QStringLiteral("?"));
        QCOMPARE(w.lblTotalItemsChecked->text(), QStringLiteral("?"));
        QTest::mouseClick(w.cmdRefreshTotals, Qt::LeftButton);
        QCOMPARE(w.lblTotalFoldersChecked->text(), QStringLiteral("1"));
        QCOMPARE(w.lblTotalItemsChecked->text(), QStringLiteral("3"));
    }

    // The label converts the period to days: two months show 61 and one week shows 7. With the
    // unit already days there is nothing to convert, so the label is empty.
    void periodLabelFollowsControls()
    {
        RecordingMain& w = Make();
        w.txtPeriods->setText(QStringLiteral("2"));
        w.cmbPeriodType->setCurrentIndex(2);  // months
        QCOMPARE(w.lblPeriodDays->text(), QStringLiteral("(=61 days)"));
        w.txtPeriods->setText(QStringLiteral("1"));
        w.cmbPeriodType->setCurrentIndex(1);  // weeks
        QCOMPARE(w.lblPeriodDays->text(), QStringLiteral("(=7 days)"));
        w.cmbPeriodType->setCurrentIndex(0);  // days
        QCOMPARE(w.lblPeriodDays->text(), QString());
    }

    // chkCheckDate and "auto" are stored in the profile's section the moment they are clicked.
    void optionClicksAreStored()
    {
        RecordingMain& w = Make();
        w.show();
        w.cmbProfile->addItem(QStringLiteral("Work"));
        w.cmbProfile->setCurrentIndex(0);
        // A click toggles, so both boxes are first put into a known state: the date check goes
        // from off to on and is stored as "1", "auto" goes from on to off and is stored as "0".
        w.chkCheckDate->setChecked(false);
        w.chkAutoRefreshTotals->setChecked(true);
        QTest::mouseClick(w.chkCheckDate, Qt::LeftButton);
        QTest::mouseClick(w.chkAutoRefreshTotals, Qt::LeftButton);
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("CheckDate")), QStringLiteral("1"));
        QCOMPARE(store_->ReadSetting(QStringLiteral("Profile_Work"), QStringLiteral("AutoRefresh")), QStringLiteral("0"));
    }

    // Each row gives an optional text and percent, then the expected label, bar position, raw
    // value and busy caption. A part that is not given must leave what it would have changed as it
    // was.
    void showStatus_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("hasPercent");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("bar");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("caption");
        // Before each row: lblAction "Before", bar at 20, caption "Working (20%)...".
        const QString before = QStringLiteral("Before");
        const QString caption20 = QStringLiteral("Working (20%)...");
        QTest::newRow("text only") << QStringLiteral("Reading") << false << 0.0 << QStringLiteral("Reading") << 20
                                   << 20.0f << caption20;
        QTest::newRow("percent only") << QString() << true << 45.0 << before << 45 << 45.0f
                                      << QStringLiteral("Working (45%)...");
        QTest::newRow("text and percent") << QStringLiteral("Exporting") << true << 45.0
                                          << QStringLiteral("Exporting") << 45 << 45.0f
                                          << QStringLiteral("Working (45%)...");
        // One percent in three forms: the bar takes the whole number 33, the raw value keeps the
        // fraction as a float, and the caption prints 15 significant digits.
        QTest::newRow("a third") << QString() << true << 100.0 / 3 << before << 33 << 33.33333f
                                 << QStringLiteral("Working (33.3333333333333%)...");
        QTest::newRow("zero") << QString() << true << 0.0 << before << 0 << 0.0f << QStringLiteral("Working...");
        // Out-of-range percents are limited for the bar only; the raw value stays -5 or 150.
        // QProgressBar ignores a value outside its range, so without the limit the bar would
        // remain at 20. The caption shows no percent at or below zero, but does show 150%.
        QTest::newRow("negative") << QString() << true << -5.0 << before << 0 << -5.0f
                                  << QStringLiteral("Working...");
        QTest::newRow("above 100") << QString() << true << 150.0 << before << 100 << 150.0f
                                   << QStringLiteral("Working (150%)...");
        QTest::newRow("neither") << QString() << false << 0.0 << before << 20 << 20.0f << caption20;
        QTest::newRow("the percent shown") << QString() << true << 20.0 << before << 20 << 20.0f << caption20;
    }

    void showStatus()
    {
        QFETCH(QString, action);
        QFETCH(bool, hasPercent);
        QFETCH(double, percent);
        QFETCH(QString, label);
        QFETCH(int, bar);
        QFETCH(float, value);
        QFETCH(QString, caption);
        RecordingMain& w = Make();
        w.ShowStatus(QStringLiteral("Before"), 20);
        // Forgets the event pass of the preparing call, so that the single pass expected below
        // belongs to the call under test.
        ui_->Clear();
        state_->TotalFolders = 7;
        state_->TotalItems = 1234;
        // The totals are read after the event pass, so a count made during it shows.
        ui_->OnDoEvents([this] { state_->TotalItems = 1235; });

        // An absent percent differs from zero: nullopt leaves bar and caption alone, while 0 moves
        // the bar to 0 and drops the percent from the caption.
        w.ShowStatus(action, hasPercent ? std::optional<double>(percent) : std::nullopt);

        QCOMPARE(w.lblAction->text(), label);
        QCOMPARE(w.Busy().lblStatus->text(), label);
        QCOMPARE(w.ProgressBar1->value(), bar);
        QCOMPARE(w.ProgressValue(), value);
        QCOMPARE(w.Busy().windowTitle(), caption);
        QCOMPARE(ui_->EventPasses(), 1);
        QCOMPARE(w.lblTotalFolders->text(), QStringLiteral("7"));
        QCOMPARE(w.lblTotalItems->text(), QStringLiteral("1235"));
        QVERIFY(!w.Busy().isVisible());
    }

    void busyCreatedOnFirstWrite()
    {
        // Busy() creates the window on demand, so HasBusy() has to be asked first. A status with
        // neither text nor percent writes nothing and must not create one.
        RecordingMain& w = Make();
        w.ShowStatus(QString());
        QVERIFY(!w.HasBusy());
        w.ShowStatus(QStringLiteral("Counting"));
        QVERIFY(w.HasBusy());
        QVERIFY(!w.Busy().isVisible());
        QCOMPARE(w.Busy().windowTitle(), QStringLiteral("Working..."));
        QCOMPARE(w.findChildren<frmBusy*>().size(), 1);
    }

    void cancel()
    {
        RecordingMain& w = Make();
        frmBusy& busy = w.Busy();
        state_->ExportActive = true;
        bool seenDuringPass = false;
        // The hook runs inside the click's event pass. It records that the button is already
        // disabled and relabelled while ExportActive is still true, an order that cannot be seen
        // once the click has returned.
        ui_->OnDoEvents([&] {
            // The change is drawn before the flag is cleared.
            seenDuringPass = !busy.cmdCancel->isEnabled()
                && busy.cmdCancel->text() == QStringLiteral("Stopping...") && state_->ExportActive;
        });
        QCOMPARE(busy.cmdCancel->text(), QStringLiteral("Cancel"));
        QVERIFY(busy.cmdCancel->isEnabled());
        busy.show();
        QTest::mouseClick(busy.cmdCancel, Qt::LeftButton);
        QVERIFY(seenDuringPass);
        QVERIFY(!state_->ExportActive);
        QVERIFY(!busy.cmdCancel->isEnabled());
        QCOMPARE(busy.cmdCancel->text(), QStringLiteral("Stopping..."));
        // Disabled: a second click does nothing.
        state_->ExportActive = true;
        QTest::mouseClick(busy.cmdCancel, Qt::LeftButton);
        QVERIFY(state_->ExportActive);
    }

    // The accounts' download shows its steps as the export does: on the status line and in the
    // busy window over the main window, whose Cancel stops it. Within an export it uses the
    // export's busy window and leaves it to the export.
    void accountsDownloadInTheBusyWindow_data()
    {
        QTest::addColumn<bool>("duringExport");
        QTest::newRow("a link") << false;
        QTest::newRow("an export's link") << true;
    }
    void accountsDownloadInTheBusyWindow()
    {
        QFETCH(bool, duringExport);
        RecordingMain& w = Make();
        frmMain* window = &w;
        AccountsLinkView view = WindowLinkView(*ui_, *state_, window);
        if (duringExport) {
            state_->ExportActive = true;
            w.ShowBusy();
        }
        // A QPointer turns null when the window is destroyed, so the end of the test can tell a
        // closed and deleted window from one that is still there.
        QPointer<frmBusy> busy = &w.Busy();
        QVERIFY(!view.cancelled());

        // Outside an export nobody has shown the busy window yet, so this first progress call must
        // do it; within an export it must write to the window already open.
        view.progress(QStringLiteral("Downloading INBOX: 3 of 10"));
        QVERIFY(busy->isVisible());
        QCOMPARE(busy->parentWidget(), &w);
        QCOMPARE(busy->lblStatus->text(), QStringLiteral("Downloading INBOX: 3 of 10"));
        QCOMPARE(w.lblAction->text(), QStringLiteral("Downloading INBOX: 3 of 10"));
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QProgressDialog*>(top), "a progress dialog of its own");
        QVERIFY(!view.cancelled());
        QTest::mouseClick(busy->cmdCancel, Qt::LeftButton);
        QVERIFY(view.cancelled());

        // Ends the download after a cancel. A window opened for the download goes away, while the
        // export's window has to stay visible for the export to close.
        view.finished();
        if (duringExport) {
            QVERIFY(busy && busy->isVisible());
            return;
        }
        // Deletion happens in a later event loop pass, so the check is retried instead of made
        // once. Afterwards cancelled() must be false again, or this cancel would carry over.
        QTRY_VERIFY(busy.isNull());
        QVERIFY(!state_->ExportActive);
        QVERIFY(!view.cancelled());
    }

    // An export links anew to bring the server accounts' copies up to date; when that link
    // fails the run does not start: it fails, says why, and the previous file stays as it was.
    void exportWhoseOwnLinkFailsKeepsThePreviousFile()
    {
        int links = 0;
        // The counter separates the links: the first, at startup, gets the sample, and each later
        // one throws. That way the window starts up linked and only the export's own link fails.
        RecordingMain& w = Make({}, [&links]() -> std::shared_ptr<outlook::Application> {
            if (++links > 1)
                throw outlook::Error(QStringLiteral("The data source is gone."));
            return SampleApp();
        });
        accounts::CopiesRefresh refresh;
        w.RefreshCopiesWith(refresh);
        accounts::Account account;
        account.name = QStringLiteral("ann@example.test");
        // The @ inside the user name is written as %40, so that the remaining @ is the one
        // dividing user from host.
        account.imap = QUrl(QStringLiteral("imaps://ann%40example.test@mail.example.test"));
        QVERIFY(accounts::WriteAccount(*store_, account));
        state_->CurrentProfile = QStringLiteral("Work");
        store_->WriteSetting(keys::ProfileSection(QStringLiteral("Work")), keys::SyncPath, dir_.path() + u'/');
        const QString path = dir_.filePath(QStringLiteral("Work.twf"));
        QFile previous(path);
        // Eight is the length of "previous"; checking it ensures that there really is old content
        // to lose before the export starts.
        QVERIFY(previous.open(QIODevice::WriteOnly) && previous.write("previous") == 8);
        previous.close();
        w.Load();
        // Calls the timer's handler directly instead of waiting for its one-second interval; this
        // makes the first link.
        w.Timer1_Timer();
        QCOMPARE(links, 1);

        // Both answers have to be queued before DoExport, which asks for them while it runs: first
        // the file, then whether to overwrite it.
        ui_->QueueSaveChoice(SaveFileChoice{path, QStringLiteral("Work.twf")});
        ui_->QueueAnswer(MsgAnswer::OK);  // overwrite
        w.DoExport(false);
        QCOMPARE(links, 2);
        QVERIFY(ui_->MessageTexts().contains(QStringLiteral("The data source is gone.")));
        // The report is the last message shown. The link's own error text is searched for in the
        // whole list, as it appears separately.
        const ScriptedUi::Message& report = ui_->Messages().back();
        QCOMPARE(report.title, QStringLiteral("Failed"));
        QVERIFY2(report.text.contains(QStringLiteral("Outlook connection failed!"))
                     && report.text.contains(QStringLiteral("The previous file was kept: ") + path),
                 qPrintable(report.text));
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), QByteArray("previous"));
        QVERIFY(w.cmdExport->isEnabled());
    }

    void busyRecreatedAfterClose()
    {
        RecordingMain& w = Make();
        w.ShowStatus(QStringLiteral("Exporting"), 50);
        QPointer<frmBusy> first = &w.Busy();
        first->show();
        // Leaves the first window with a disabled "Stopping..." button and a 50% caption, so the
        // checks below show that none of this passes to its successor.
        first->cmdCancel->click();
        QVERIFY(first->close());
        // The closed window is deleted by the event loop, and HasBusy() must be false after that,
        // or the next status would write to a destroyed window.
        QTRY_VERIFY(first.isNull());
        QVERIFY(!w.HasBusy());

        w.ShowStatus(QStringLiteral("Again"));
        frmBusy& second = w.Busy();
        QCOMPARE(second.windowTitle(), QStringLiteral("Working..."));
        QVERIFY(second.cmdCancel->isEnabled());
        QCOMPARE(second.cmdCancel->text(), QStringLiteral("Cancel"));
        QCOMPARE(second.lblStatus->text(), QStringLiteral("Again"));
        QVERIFY(!second.isVisible());
        QCOMPARE(w.findChildren<frmBusy*>().size(), 1);
        // The percent the first window showed is shown by the new one too.
        w.ShowStatus(QString(), 50);
        QCOMPARE(second.windowTitle(), QStringLiteral("Working (50%)..."));
    }

    // After a start with "auto" on the checked totals have not been counted (ItemsChecked is 0);
    // the busy window's caption moves all the same, measured against what the export's first
    // pass found: four items, so 50% and 100% (25% and 75% are odd and not shown).
    void busyCaptionMovesWithoutCountedTotals()
    {
        RecordingMain& w = Make({}, [] { return SampleApp(); });
        w.show();
        w.ReLink();
        state_->CurrentProfile = QStringLiteral("Work");
        state_->ProgramDir = dir_.path();
        w.chkAutoRefreshTotals->setChecked(true);
        for (const char* key : {"\\Personal Folders\\Inbox", "\\Personal Folders\\Calendar"})
            w.Tree().SetChecked(*w.Tree().Find(QString::fromLatin1(key)), true);
        // Checking folders with "auto" on may have counted them, so the total is put back to 0, as
        // after a start. The export must find its own total and, as checked at the end, leave this
        // one at 0.
        state_->ItemsChecked = 0;
        QStringList captions;
        // Asking for Busy() here creates the window before the export, so that no caption change
        // is missed. The signal comes only when the title really changes, so repeated captions are
        // not listed.
        connect(&w.Busy(), &QWidget::windowTitleChanged, this, [&captions](const QString& title) { captions << title; });

        w.DoExport(true);
        QCOMPARE(captions, (QStringList{QStringLiteral("Working (50%)..."), QStringLiteral("Working (100%)..."),
                                        QStringLiteral("Working...")}));
        QCOMPARE(w.lblAction->text(), QStringLiteral("Done exporting 4 items."));
        QCOMPARE(state_->ItemsChecked, 0);
    }

    void splash()
    {
        // The splash deletes itself once closed, so the test holds it by QPointer and never
        // deletes it.
        QPointer<frmSplash> splash = new frmSplash;
        splash->show();
        QCOMPARE(splash->lblVersion->text(), QStringLiteral("Version 1.0.6"));
        QCOMPARE(splash->lblPRO->text(), QStringLiteral("PRO"));
        QVERIFY(splash->lblPRO->isVisible());
        QVERIFY(!splash->lblRights->text().isEmpty());
        QVERIFY(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        bool loading = false;
        for (QLabel* label : splash->findChildren<QLabel*>())
            loading = loading || label->text() == QStringLiteral("Loading, please wait...");
        QVERIFY(loading);
        QCOMPARE(splash->Timer1->interval(), 3000);
        QVERIFY(splash->Timer1->isSingleShot());
        QVERIFY(splash->Timer1->isActive());
        // Fires the handler by hand to avoid the three-second wait; the splash must then close and
        // be destroyed.
        splash->Timer1_Timer();
        QTRY_VERIFY(splash.isNull());
    }

    void splashUnloadedEarly()
    {
        RecordingMain& w = Make();
        QPointer<frmSplash> splash = new frmSplash;
        splash->show();
        w.SetSplash(splash);
        // Hiding must keep the object alive, since the next line still uses it; only unloading
        // destroys it. The second unload then shows that the main window does not hold on to a
        // deleted splash.
        w.HideSplash();
        QVERIFY(!splash->isVisible());
        w.UnloadSplash();
        QTRY_VERIFY(splash.isNull());
        w.UnloadSplash();  // nothing left to close
    }
};

// Supplies main() with a QApplication, which the widgets need. The class is declared in this
// source file, so the moc output has to be included below it for the slots to be found.
QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
