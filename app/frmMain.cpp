#include "frmMain.h"

#include "frmAbout.h"
#include "frmBusy.h"
#include "frmSplash.h"
#include "frmStartup.h"
#include "ImageList.h"
#include "Placement.h"
#include "export/ItemCache.h"
#include "settings/PeriodFilter.h"
#include "settings/SettingsStore.h"
#include "settings/frmSettings.h"
#include "sources/accounts/AccountCopies.h"
#include "sources/accounts/frmAccount.h"
#include "tree/TreeEvents.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tw {

frmMain::frmMain(ProgramState& state, Ui& ui, SettingsStore& store, ApplicationFactory factory,
                 const Clock& clock, RecordWritersFactory writers, Command command, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      state_(state),
      ui_(ui),
      store_(store),
      factory_(std::move(factory)),
      treeCtx_{tree_, state, *this, ui},
      relinkCtx_{treeCtx_, *this, store, factory_},
      shown_(relinkCtx_),
      export_(treeCtx_, store, clock, std::move(writers), *this),
      command_(std::move(command), state, *this, *this),
      registry_(RegistryStore::PathBeside(store.Path()))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(AppTitle());
    SetupControls(*this);
    ConnectControls();
    ConnectMenus();
    ConnectTree();
    ConnectOptions();
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    // An export nobody sees the result message of (silent, /close) tells it on standard error.
    if (standardError_.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        console_ = std::make_unique<ExportConsole>(standardError_, ::isatty(STDERR_FILENO) == 1, clock,
                                                   [] { return TerminalColumns(STDERR_FILENO); });
        export_.ReportTo(console_.get());
    }
}

// Destroying startup_ needs the complete frmStartup type, which is included above.
frmMain::~frmMain() = default;

void frmMain::ConnectControls()
{
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdExport, &QPushButton::clicked, this, [this] { ExportButton(); });
    connect(cmdProfileAdd, &QPushButton::clicked, this, [this] { NewProfile(); });
    connect(cmdProfileDelete, &QPushButton::clicked, this, [this] { DeleteProfile(); });
    // Follows changes made by the program as well as by the user, so CurrentProfile matches the
    // box before the activated handler below runs.
    connect(cmbProfile, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { state_.CurrentProfile = text; });
    // activated comes from the user's choice alone, even when the same entry is picked again.
    // Changes made in code call ProfileSelected() themselves, as SelectProfileEntry() does.
    connect(cmbProfile, qOverload<int>(&QComboBox::activated), this, [this] {
        const Operation operation(*this);
        if (shown_.Leave(cmbProfile->currentText(), ProfileEntries(), CurrentOptions()))
            ProfileSelected();
    });
}

void frmMain::ConnectTree()
{
    tvOutlook->setModel(&tree_);
    // Qt sends mouse presses to the view's viewport but key presses to the view itself, so the
    // filter is installed on both.
    tvOutlook->viewport()->installEventFilter(this);
    connect(&tree_, &FolderTree::NodeChecked, this, [this](TreeNode* node) {
        const Operation operation(*this);
        checkToggledByClick_ = true;
        NodeCheck(treeCtx_, *this, *node, AutoRefreshChecked());
    });
    // A click on a check box toggles the check; only a click on the node itself tells which
    // folder "Total items in selected folder" describes.
    connect(tvOutlook, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // Read and cleared in one go: the toggle made by this click is used up here and does not
        // hide the next one.
        const bool toggled = checkToggledByClick_;
        checkToggledByClick_ = false;
        TreeNode* node = tree_.NodeOf(index);
        if (toggled || !node)
            return;
        const Operation operation(*this);
        // When NodeClick gives no text, the label keeps the one it has.
        if (const auto count = NodeClick(treeCtx_, *node))
            lblTotalCurrent->setText(*count);
    });
    // Moving through the tree with the keyboard describes the folder moved to, as a click does.
    tvOutlook->installEventFilter(this);
    // setModel() above created this selection model. Setting another model later would replace it
    // and leave this connection behind.
    connect(tvOutlook->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                TreeNode* node = tree_.NodeOf(current);
                if (!keyMoving_ || !node)
                    return;
                const Operation operation(*this);
                lblTotalCurrent->setText(NodeSelect(treeCtx_, *node));
            });
    // The model keeps each node's Expanded flag; the view follows it and reports the user's own
    // expanding back.
    connect(&tree_, &FolderTree::ExpandedChanged, tvOutlook,
            [this](const QModelIndex& index, bool expanded) { tvOutlook->setExpanded(index, expanded); });
    connect(&tree_, &FolderTree::EnsureVisibleRequested, tvOutlook,
            [this](const QModelIndex& index) { tvOutlook->scrollTo(index); });
    // The test of Expanded() stops an echo. When the model expands a node, the view follows and
    // emits this signal, but the flag is already true and nothing more happens. When the user
    // expands it, the flag is still false and the model is told.
    connect(tvOutlook, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (TreeNode* node = tree_.NodeOf(index); node && !node->Expanded())
            tree_.SetExpanded(*node, true);
    });
    connect(tvOutlook, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (TreeNode* node = tree_.NodeOf(index); node && node->Expanded())
            tree_.SetExpanded(*node, false);
    });
    connect(cmdRefreshTotals, &QPushButton::clicked, this, [this] {
        const Operation operation(*this);
        RefreshTotals(treeCtx_, *this);
    });
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Each press starts a new click: a toggle by the keyboard does not hide the next click.
    if (watched == tvOutlook->viewport() && event->type() == QEvent::MouseButtonPress)
        checkToggledByClick_ = false;
    // Only a key pressed on the tree moves its current folder by the keyboard; a rebuild or a
    // click moves it otherwise.
    if (watched == tvOutlook) {
        // The filter sees the key before the tree does, so the flag is already set when the key
        // moves the current folder and currentChanged fires.
        if (event->type() == QEvent::KeyPress)
            keyMoving_ = true;
        else if (event->type() == QEvent::KeyRelease || event->type() == QEvent::FocusOut)
            keyMoving_ = false;
    }
    // The filter just watches; the event goes on to the tree unless the base class takes it.
    return QMainWindow::eventFilter(watched, event);
}

// clicked is not emitted by setChecked(), so showing a profile's options does not write them back
// to the store.
void frmMain::ConnectOptions()
{
    // These two options are stored the moment they are clicked; the others with the profile.
    connect(chkCheckDate, &QCheckBox::clicked, this,
            [this](bool checked) { StoreCheckDate(store_, state_.CurrentProfile, checked); });
    connect(chkAutoRefreshTotals, &QCheckBox::clicked, this,
            [this](bool checked) { StoreAutoRefresh(store_, state_.CurrentProfile, checked); });
}

void frmMain::ConnectMenus()
{
    connect(mnuFileExport, &QAction::triggered, this, [this] { DoExport(false); });
    connect(mnuFileExit, &QAction::triggered, this, &QWidget::close);
    connect(mnuToolsReLink, &QAction::triggered, this, [this] { mnuToolsReLink_Click(); });
    connect(mnuToolsSettings, &QAction::triggered, this, [this] { ShowSettings(); });
    connect(mnuStartup, &QAction::triggered, this, [this] { ShowStartup(); });
    connect(mnuHelpAbout, &QAction::triggered, this, [this] { ShowAbout(); });
}

void frmMain::Load()
{
    const Operation operation(*this);
    setEnabled(false);
    tvOutlook->setIconSize(QSize(16, 16));
    imgTotalFolders->setPixmap(ilOutlook->Image(QStringLiteral("today")).pixmap(16, 16));
    imgTotalItems->setPixmap(ilOutlook->Image(QStringLiteral("mail")).pixmap(16, 16));
    Init();
    // Started after Init(), so the profile list has been loaded when the tick starts the link. The
    // tick needs the event loop, which gives the window a chance to appear first.
    Timer1->start();
    setEnabled(true);
}

void frmMain::SetUnattended(bool unattended)
{
    command_.SetUnattended(unattended);
    Timer1->setInterval(unattended ? 0 : kLinkDelayMs);
}

void frmMain::Init()
{
    chkAtt->setVisible(true);
    cmbAttSize->setVisible(true);
    lblAtt1->setVisible(true);
    SetMainCaption();
    LoadProfileList();
}

void frmMain::SetMainCaption()
{
    setWindowTitle(AppTitle() + QStringLiteral(" PRO"));
}

void frmMain::Timer1_Timer()
{
    const Operation operation(*this);
    Timer1->stop();
    // Without the splash's second a close asked for during the start-up (a signal) may still be
    // waiting when the timer fires: it goes first, and then there is nothing to link for.
    ui_.DoEvents();
    if (state_.CloseRequested)
        return;
    command_.AfterLink(LinkOutlook(state_, *this, ui_, factory_));
}

void frmMain::ProcessCommand()
{
    command_.Process();
}

bool frmMain::SelectProfileByName(const QString& name)
{
    // The tw:: is needed: the member of the same name hides the free function inside the class.
    // The same holds for the other tw:: calls below.
    return tw::SelectProfileByName(*this, name);
}

void frmMain::ShowStatus(const QString& action, std::optional<double> percent)
{
    // An empty action leaves both labels as they are. Otherwise Busy() may create the busy window
    // here, still hidden, before ShowBusy() is called.
    if (!action.isEmpty()) {
        lblAction->setText(action);
        Busy().lblStatus->setText(action);
    }
    // The export gives a percentage for half of its items, most of them the one already shown:
    // such a call only runs the event pass.
    if (percent && !(shownPercent_ && *shownPercent_ == *percent && busy_)) {
        // progress_ keeps the unclamped value and the bar the clamped one: a value of 104.5 is
        // stored as 104.5 and shown as 100.
        const double value = StatusPercentValue(*percent);
        progress_ = static_cast<float>(value);
        // The bar holds 0 to 100; a value outside it is shown at the nearer end.
        ProgressBar1->setValue(static_cast<int>(std::clamp(value, 0.0, 100.0)));
        Busy().setWindowTitle(BusyCaption(value));
        // Stores the percentage as it was passed in, since that is what the test above compares. A
        // second call with 40 skips this block while the busy window exists.
        shownPercent_ = *percent;
    }
    // During an export this pass is where a click on Cancel gets through and clears ExportActive.
    // The totals are read after it, so they include what the handled events changed.
    ui_.DoEvents();
    lblTotalFolders->setText(QString::number(state_.TotalFolders));
    lblTotalItems->setText(QString::number(state_.TotalItems));
}

void frmMain::ShowCheckedTotals(const QString& folders, const QString& items)
{
    lblTotalFoldersChecked->setText(folders);
    lblTotalItemsChecked->setText(items);
}

// Qt keeps override cursors on a stack, so each call with true needs its own call with false; a
// missing one leaves the wait cursor on.
void frmMain::SetBusyPointer(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Creates the window when none is there. The main window is its parent, so it is also deleted with
// it if it was not closed before.
frmBusy& frmMain::Busy()
{
    if (!busy_) {
        busy_ = new frmBusy(state_, ui_, this);
        shownPercent_.reset();  // the new window's caption shows none yet
    }
    return *busy_;
}

void frmMain::SetSplash(frmSplash* splash)
{
    splash_ = splash;
}

void frmMain::UnloadSplash()
{
    if (splash_)
        splash_->close();
}

void frmMain::HideSplash()
{
    if (splash_)
        splash_->hide();
}

// The profile is saved from the tree and the options while the link still stands; the name of the
// last profile follows at the end.
void frmMain::DeInit()
{
    SaveProfile();
    UnlinkOutlook();
    SaveLastProfile();
}

frmMain::Operation::Operation(frmMain& window) : window_(window)
{
    // Commands nest: choosing a profile counts 1 in the activated handler and 2 inside
    // ProfileSelected().
    ++window_.operations_;
}

frmMain::Operation::~Operation()
{
    if (--window_.operations_ == 0 && window_.copies_)
        window_.copies_->StepEnded();
    if (window_.operations_ == 0 && window_.closePending_) {
        window_.closePending_ = false;
        window_.close();
    }
}

void frmMain::closeEvent(QCloseEvent* event)
{
    if (ended_) {
        event->accept();
        return;
    }
    state_.CloseRequested = true;
    // While a command runs the close waits for its end, and a running export stops at its next
    // test; the close itself is never refused.
    if (operations_ > 0) {
        event->ignore();
        closePending_ = true;
        state_.ExportActive = false;
        return;
    }
    event->accept();
    ended_ = true;
    Timer1->stop();  // a window that has ended links no more
    if (command_.EndedBeforeExport())
        std::fprintf(stderr, "%s\n", qPrintable(InterruptedBeforeExport()));
    DeInit();
    emit Ended();
}

void frmMain::setVisible(bool visible)
{
    // Placed before its window exists, so that the place is part of the window as it is made: a
    // window manager that places a window as it maps it (openbox) may otherwise win the race
    // against the move below and leave it in the screen's corner, the title bar above the screen.
    if (visible && !testAttribute(Qt::WA_WState_Created))
        CenterOnScreen(*this);
    QMainWindow::setVisible(visible);
}

void frmMain::showEvent(QShowEvent* event)
{
    // Once made, the window's frame is known where the platform tells it before mapping.
    if (!event->spontaneous())
        CenterOnScreen(*this);
    QMainWindow::showEvent(event);
}

// --- ProfileBox ---

QStringList frmMain::ProfileEntries() const
{
    QStringList entries;
    for (int i = 0; i < cmbProfile->count(); ++i)
        entries << cmbProfile->itemText(i);
    return entries;
}

int frmMain::SelectedProfileEntry() const
{
    // The index is -1 when no entry is selected.
    return cmbProfile->currentIndex();
}

void frmMain::ClearProfileEntries()
{
    // This also empties CurrentProfile if an entry was selected, through currentTextChanged;
    // ProfileSelected() is not run.
    cmbProfile->clear();
}

void frmMain::AppendProfileEntry(const QString& name)
{
    cmbProfile->addItem(name);
}

void frmMain::RemoveProfileEntry(int index)
{
    cmbProfile->removeItem(index);
}

void frmMain::SelectProfileEntry(int index)
{
    // setCurrentIndex() does not emit activated, so the profile has to be loaded by the explicit
    // call that follows.
    cmbProfile->setCurrentIndex(index);
    ProfileSelected();
}

void frmMain::PrepareFirstRun()
{
    UnloadSplash();
    // Links at once, without waiting for Timer1, and does not pass the result to command_.
    tw::LinkOutlook(state_, *this, ui_, factory_);
}

// --- RelinkHost ---

void frmMain::LockMainWindow()
{
    // Disabling the window already blocks its controls. Those named below are disabled on their
    // own as well, so they stay blocked if the window alone is enabled again, as Load() does at
    // its end.
    setEnabled(false);
    for (QWidget* control : std::initializer_list<QWidget*>{cmdExport, cmdClose, cmbProfile, cmdProfileAdd, cmdProfileDelete})
        control->setEnabled(false);
}

void frmMain::UnlockMainWindow()
{
    // Locks are not counted: one call frees everything, however many times LockMainWindow() ran.
    for (QWidget* control : std::initializer_list<QWidget*>{cmdProfileAdd, cmdProfileDelete, cmbProfile, cmdExport, cmdClose})
        control->setEnabled(true);
    setEnabled(true);
}

bool frmMain::AutoRefreshChecked() const
{
    // A partially checked box counts as off.
    return chkAutoRefreshTotals->checkState() == Qt::Checked;
}

void frmMain::ReadProfileOptions()
{
    ShowOptions(tw::ReadProfileOptions(store_, state_.CurrentProfile, CurrentOptions()));
}

void frmMain::BringToFront()
{
    raise();
    activateWindow();
}

// --- ExportHost ---

ProfileOptions frmMain::CurrentOptions() const
{
    return ShownOptions();
}

// Goes further than LockMainWindow(): the tree and the menu's export and relink commands are
// blocked too, so the checks being exported stay put and no second run starts. UnlockAfterExport()
// must undo the same set.
void frmMain::LockForExport()
{
    setEnabled(false);
    for (QWidget* control :
         std::initializer_list<QWidget*>{cmdExport, cmdClose, cmbProfile, cmdProfileAdd, cmdProfileDelete, tvOutlook})
        control->setEnabled(false);
    mnuFileExport->setEnabled(false);
    mnuToolsReLink->setEnabled(false);
}

void frmMain::UnlockAfterExport()
{
    mnuFileExport->setEnabled(true);
    mnuToolsReLink->setEnabled(true);
    tvOutlook->setEnabled(true);
    setEnabled(true);
    for (QWidget* control : std::initializer_list<QWidget*>{cmdExport, cmdClose, cmbProfile, cmdProfileAdd, cmdProfileDelete})
        control->setEnabled(true);
    cmdExport->setDefault(false);
    cmdClose->setDefault(true);
    // Must follow the enabling above, since a disabled button cannot take the focus.
    cmdClose->setFocus();
}

void frmMain::ShowBusy()
{
    frmBusy& busy = Busy();
    busy.show();
    // It belongs to the disabled main window, yet its Cancel must stay usable.
    busy.setEnabled(true);
}

void frmMain::CloseBusy()
{
    // A close made by the program is not spontaneous, so frmBusy accepts it and is deleted.
    if (busy_)
        busy_->close();
}

void frmMain::CloseMainWindow()
{
    // Called from inside a command, this only notes the close; the end of the outermost Operation
    // carries it out.
    close();
}

bool frmMain::RelinkForExport()
{
    if (!copies_ || !copies_->ExportNeedsLink(accounts::ReadAccounts(store_)))
        return true;
    copies_->Ask();
    // The tree is not walked again: the totals shown stay those of its walk.
    const int32_t folders = state_.TotalFolders;
    const int32_t items = state_.TotalItems;
    const bool linked = tw::LinkOutlook(state_, *this, ui_, factory_);
    state_.TotalFolders = folders;
    state_.TotalItems = items;
    return linked;
}

// --- Operations ---

void frmMain::LoadProfileList()
{
    tw::LoadProfileList(store_, ui_, *this);
}

void frmMain::ProfileSelected()
{
    const Operation operation(*this);
    shown_.Select(cmbProfile->currentText());
}

void frmMain::NewProfile()
{
    const Operation operation(*this);
    tw::NewProfile(store_, ui_, *this);
}

void frmMain::DeleteProfile()
{
    const Operation operation(*this);
    tw::DeleteProfile(store_, ui_, *this);
}

void frmMain::SaveProfile()
{
    tw::SaveProfile(store_, state_.CurrentProfile, CurrentOptions(), tree_, *this, *this);
}

void frmMain::UnlinkOutlook()
{
    tw::UnlinkOutlook(state_, ui_);
}

void frmMain::SaveLastProfile()
{
    tw::SaveLastProfile(store_, state_.CurrentProfile);
}

void frmMain::DoExport(bool silent)
{
    // Declared first and so destroyed last: a close asked for during the export or by
    // ExportEnded() waits until both calls have returned.
    const Operation operation(*this);
    export_.DoExport(silent);
    command_.ExportEnded(export_.Summary());
}

void frmMain::ExportButton()
{
    const Operation operation(*this);
    export_.ExportButton();
    command_.ExportEnded(export_.Summary());
}

void frmMain::ReLink()
{
    const Operation operation(*this);
    // Asked for by the user: a missing store, or one that cannot be read, is said again.
    state_.NoStoreShown = false;
    state_.LeftOutShown.clear();
    tw::ReLink(relinkCtx_);
}

void frmMain::mnuToolsReLink_Click()
{
    if (copies_)
        copies_->Ask();
    ReLink();
}

// Leaves NoStoreShown as it stands, unlike ReLink().
void frmMain::ReLinkPrevious()
{
    const Operation operation(*this);
    tw::ReLinkPrevious(relinkCtx_);
}

frmSettings& frmMain::Settings()
{
    if (!settings_) {
        settings_ = new frmSettings(store_, registry_, ui_, QCoreApplication::applicationFilePath(), this);
        if (!accountSources_)
            accountSources_ = std::make_unique<accounts::SettingsAccounts>(store_, ui_);
        settings_->SetAccountSources(accountSources_.get());
        settings_->SetCacheClearer([this] { return cacheFolder_.isEmpty() || ClearItemCache(cacheFolder_); });
    }
    return *settings_;
}

frmAbout& frmMain::About()
{
    if (!about_)
        about_ = new frmAbout(this);
    return *about_;
}

frmStartup& frmMain::Startup()
{
    // This one has no parent, so the unique_ptr owns it.
    if (!startup_)
        startup_ = std::make_unique<frmStartup>();
    return *startup_;
}

void frmMain::ShowSettings()
{
    frmSettings& settings = Settings();
    settings.exec();
    // Other data sources give another tree, which the relink fills from the stored profile:
    // what the user checked and chose since the last save is saved first, so that it stays.
    if (settings.TakeStoresChanged()) {
        if (!state_.CurrentProfile.isEmpty())
            SaveProfile();
        ReLink();
    }
}

void frmMain::ShowStartup()
{
    Startup().exec();
}

void frmMain::ShowAbout()
{
    About().exec();
}

}  // namespace tw