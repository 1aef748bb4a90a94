#include "frmSettings.h"

#include "common/Named.h"
#include "settings/DialogSettings.h"
#include "settings/Keys.h"
#include "settings/ProfileList.h"
#include "settings/SettingsStore.h"
#include "settings/StoreList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "settings/AccountSources.h"
#include <QVBoxLayout>

#include <utility>

namespace tw {

namespace {

// The texts stand in index order, so a position in the result is also a combo box index;
// LoadSettings relies on this when it selects the stored profile.
QStringList Entries(const QComboBox& list)
{
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        entries << list.itemText(i);
    return entries;
}

// The rows' texts; a row that stands for an account (its name kept beside it) is no entry.
QStringList Entries(const QListWidget& list)
{
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        if (!list.item(i)->data(Qt::UserRole).isValid())
            entries << list.item(i)->text();
    return entries;
}

}  // namespace

// The order of the calls matters: BuildControls creates the widgets that the others fill, and
// LoadProfiles must fill the combo box before LoadSettings looks for the stored profile name in
// it. The store, the registry and the Ui are kept as references, so they must outlive the dialog.
frmSettings::frmSettings(SettingsStore& store, RegistryStore& registry, Ui& ui, QString programPath,
                         QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      store_(store),
      registry_(registry),
      ui_(ui),
      programPath_(std::move(programPath))
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    BuildControls();
    LoadProfiles();
    LoadSettings();
    LoadStores();
}

void frmSettings::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildStores());
    auto* autoStart = Named(new QGroupBox(QStringLiteral("Handheld"), this), "fraAutoStart");
    auto* autoStartLayout = new QVBoxLayout(autoStart);
    chkAutoStartWithActiveSync = Named(
        new QCheckBox(QStringLiteral("Auto-startup when MS ActiveSync starts"), autoStart), "chkAutoStartWithActiveSync");
    autoStartLayout->addWidget(chkAutoStartWithActiveSync);

    auto* profileRow = new QHBoxLayout;
    chkAutoStartProfile = Named(new QCheckBox(QStringLiteral("Start exporting profile:"), autoStart), "chkAutoStartProfile");
    cmbAutoStartProfile = Named(new QComboBox(this), "cmbAutoStartProfile");
    cmbAutoStartProfile->setMinimumWidth(180);
    profileRow->addSpacing(20);
    profileRow->addWidget(chkAutoStartProfile);
    profileRow->addWidget(cmbAutoStartProfile, 1);
    autoStartLayout->addLayout(profileRow);

    auto* closeRow = new QHBoxLayout;
    chkAutoStartClose = Named(
        new QCheckBox(QStringLiteral("Auto-close when finished exporting"), autoStart), "chkAutoStartClose");
    closeRow->addSpacing(20);
    closeRow->addWidget(chkAutoStartClose, 1);
    autoStartLayout->addLayout(closeRow);

    layout->addWidget(autoStart);

    // The extension filter: kept, passed from the store through the dialog and back, never shown.
    chkAttExtFilter = Named(
        new QCheckBox(QStringLiteral("use file extension filter when exporting attachments"), this), "chkAttExtFilter");
    Label1 = Named(new QLabel(QStringLiteral("only export files with these extensions:"), this), "Label1");
    lstAttExt = Named(new QListWidget(this), "lstAttExt");
    txtAttExt = Named(new QLineEdit(this), "txtAttExt");
    txtAttExt->setMaxLength(4);
    cmdAttExtAdd = Named(new QPushButton(QStringLiteral("add"), this), "cmdAttExtAdd");
    cmdAttExtAdd->setDefault(true);
    cmdAttExtRemove = Named(new QPushButton(QStringLiteral("remove"), this), "cmdAttExtRemove");
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{chkAttExtFilter, Label1, lstAttExt, txtAttExt, cmdAttExtAdd, cmdAttExtRemove}) {
        layout->addWidget(hidden);
        hidden->hide();
    }

    // The item cache: repeat exports read only the items that changed.
    auto* cache = new QGroupBox(QStringLiteral("Repeat exports"), this);
    auto* cacheRow = new QHBoxLayout(cache);
    chkItemCache = Named(new QCheckBox(QStringLiteral("Keep an item cache"), cache), "chkItemCache");
    cmdClearCache = Named(new QPushButton(QStringLiteral("Clear cache"), cache), "cmdClearCache");
    cacheRow->addWidget(chkItemCache);
    cacheRow->addStretch();
    cacheRow->addWidget(cmdClearCache);
    layout->addWidget(cache);
    connect(cmdClearCache, &QPushButton::clicked, this, &frmSettings::cmdClearCache_Click);

    cmdClose = Named(new QPushButton(QStringLiteral("Close"), this), "cmdClose");
    cmdClose->setAutoDefault(false);
    layout->addWidget(cmdClose, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdAttExtAdd, &QPushButton::clicked, this, &frmSettings::cmdAttExtAdd_Click);
    connect(cmdAttExtRemove, &QPushButton::clicked, this, &frmSettings::cmdAttExtRemove_Click);
    connect(lstAttExt, &QListWidget::itemClicked, this,
            [this](const QListWidgetItem* item) { txtAttExt->setText(item->text()); });
    connect(cmdClose, &QPushButton::clicked, this, &frmSettings::cmdClose_Click);
}

QGroupBox* frmSettings::BuildStores()
{
    fraStores = Named(new QGroupBox(QStringLiteral("Data sources"), this), "fraStores");
    auto* grid = new QGridLayout(fraStores);
    lblStoresFrom = Named(new QLabel(fraStores), "lblStoresFrom");
    lblStoresFrom->setWordWrap(true);
    lstStores = Named(new QListWidget(fraStores), "lstStores");
    lstStores->setMinimumSize(340, 110);
    cmdStoreAddFolder = Named(new QPushButton(QStringLiteral("Add folder..."), fraStores), "cmdStoreAddFolder");
    cmdStoreAddFile = Named(new QPushButton(QStringLiteral("Add Outlook file..."), fraStores), "cmdStoreAddFile");
    cmdStoreAddAccount = Named(new QPushButton(QStringLiteral("Add account..."), fraStores), "cmdStoreAddAccount");
    cmdStoreAddAccount->setVisible(false);
    cmdStoreRemove = Named(new QPushButton(QStringLiteral("Remove"), fraStores), "cmdStoreRemove");
    cmdStoreUsual = Named(new QPushButton(QStringLiteral("Use the usual places"), fraStores), "cmdStoreUsual");
    auto* buttons = new QVBoxLayout;
    for (QPushButton* button :
         {cmdStoreAddFolder, cmdStoreAddFile, cmdStoreAddAccount, cmdStoreRemove, cmdStoreUsual}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    grid->addWidget(lblStoresFrom, 0, 0, 1, 2);
    grid->addWidget(lstStores, 1, 0);
    grid->addLayout(buttons, 1, 1);

    connect(cmdStoreAddFolder, &QPushButton::clicked, this, [this] { AddStore(false); });
    connect(cmdStoreAddFile, &QPushButton::clicked, this, [this] { AddStore(true); });
    connect(cmdStoreRemove, &QPushButton::clicked, this, &frmSettings::cmdStoreRemove_Click);
    connect(cmdStoreAddAccount, &QPushButton::clicked, this, &frmSettings::cmdStoreAddAccount_Click);
    connect(cmdStoreUsual, &QPushButton::clicked, this, [this] { WriteStores({}); });
    connect(lstStores, &QListWidget::currentRowChanged, this, &frmSettings::EnableStoreButtons);
    return fraStores;
}

void frmSettings::showEvent(QShowEvent* event)
{
    // Stores may have appeared in the usual places since the last opening.
    LoadStores();
    QDialog::showEvent(event);
}

void frmSettings::LoadStores()
{
    const StoreChoice linked = LinkedStores(
        SplitStoreList(keys::ReadKey(store_, keys::SectionSettings, keys::Stores)));
    storesByVariable_ = linked.origin == StoreOrigin::Variable;
    storesChosen_ = linked.origin == StoreOrigin::Setting;
    lstStores->clear();
    lstStores->addItems(linked.stores);
    // The accounts after the stores, as the link reads them; each row keeps the account's name.
    if (accounts_) {
        for (const QString& name : accounts_->AccountNames()) {
            auto* row = new QListWidgetItem(QStringLiteral("Account: ") + name, lstStores);
            row->setData(Qt::UserRole, name);
        }
    }
    if (storesByVariable_)
        lblStoresFrom->setText(QStringLiteral("The environment variable TIDEWELL_STORES names the data sources "
                                              "of this run. Start Tidewell without it to choose them here."));
    else if (storesChosen_)
        lblStoresFrom->setText(QStringLiteral("Tidewell reads the data sources you chose:"));
    else if (!linked.stores.isEmpty())
        lblStoresFrom->setText(QStringLiteral("Tidewell reads the data sources found in the usual places:"));
    else
        lblStoresFrom->setText(QStringLiteral("No data source was found in the usual places. Add the folder of "
                                              "your mail, calendars or contacts, or an Outlook file."));
    EnableStoreButtons();
}

bool frmSettings::TakeStoresChanged()
{
    // Reads and clears the flag in one step, so several changes made before the call are reported
    // as one.
    return std::exchange(storesChanged_, false);
}

void frmSettings::EnableStoreButtons()
{
    cmdStoreAddFolder->setEnabled(!storesByVariable_);
    cmdStoreAddFile->setEnabled(!storesByVariable_);
    const int row = lstStores->currentRow();
    cmdStoreRemove->setEnabled(row >= 0 && (!storesByVariable_ || !AccountAt(row).isEmpty()));
    cmdStoreUsual->setEnabled(storesChosen_);
}

// A cancelled, unlistable or repeated choice leaves the setting as it was. An accepted path is
// appended to the stores shown, not to the stored list: if A and B are shown from the usual
// places, adding C stores A, B and C, and all three then count as chosen.
void frmSettings::AddStore(bool outlookFile)
{
    OpenRequest request;
    request.kind = outlookFile ? OpenRequest::Kind::File : OpenRequest::Kind::Folder;
    request.title = outlookFile ? QStringLiteral("Add Outlook file") : QStringLiteral("Add folder");
    request.filter = outlookFile ? QStringLiteral("Outlook data files (*.pst *.ost)|*.pst;*.ost") : QString();
    request.initialDir = QDir::homePath();
    const auto chosen = ui_.OpenDialog(request);
    if (!chosen || chosen->isEmpty())
        return;
    // The list keeps its entries apart with ":"; such a path would name other stores.
    if (!CanListStore(*chosen)) {
        ui_.MsgBox(QStringLiteral("'") + *chosen + QStringLiteral("' cannot be a data source: its path holds \":\"."),
                   MsgButtons::OK, MsgIcon::Exclamation, QStringLiteral("Data sources"));
        return;
    }
    QStringList stores = Entries(*lstStores);
    // Compared as exact text. Returning before WriteStores leaves storesChanged_ alone, so the
    // caller is not made to relink for nothing.
    if (stores.contains(*chosen))
        return;
    WriteStores(stores << *chosen);
}

void frmSettings::cmdStoreRemove_Click()
{
    const int row = lstStores->currentRow();
    if (row < 0)
        return;
    if (const QString account = AccountAt(row); !account.isEmpty()) {
        // The copy goes with it, and it may be all there is of the account here: asked first.
        if (ui_.MsgBox(QStringLiteral("Remove the account %1? Its offline copy is deleted, and its password is "
                                      "removed from the secret store.")
                           .arg(account),
                       MsgButtons::YesNo, MsgIcon::Question, QStringLiteral("Data sources"))
            != MsgAnswer::Yes)
            return;
        QString why;
        if (!accounts_->RemoveAccount(account, why) || !why.isEmpty())
            ui_.MsgBox(why, MsgButtons::OK, MsgIcon::Exclamation, QStringLiteral("Data sources"));
        storesChanged_ = true;
        LoadStores();
        return;
    }
    QStringList stores = Entries(*lstStores);
    stores.removeAt(row);
    WriteStores(stores);
}

void frmSettings::SetAccountSources(AccountSources* accounts)
{
    accounts_ = accounts;
    cmdStoreAddAccount->setVisible(accounts_ != nullptr);
    LoadStores();
}

void frmSettings::cmdStoreAddAccount_Click()
{
    if (accounts_ && accounts_->AddAccount(this)) {
        storesChanged_ = true;
        LoadStores();
    }
}

QString frmSettings::AccountAt(int row) const
{
    const QListWidgetItem* item = lstStores->item(row);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// The setting is written first because LoadStores reads it back from store_. The flag stays raised
// until TakeStoresChanged collects it.
void frmSettings::WriteStores(const QStringList& stores)
{
    store_.WriteSetting(keys::SectionSettings, keys::Stores.name, JoinStoreList(stores));
    storesChanged_ = true;
    LoadStores();
}

// Without profiles the box stays empty, and ShownSettings then passes on an empty profile name.
void frmSettings::LoadProfiles()
{
    cmbAutoStartProfile->clear();
    for (const SettingsStore::Entry& profile : store_.ListSection(keys::SectionProfiles))
        cmbAutoStartProfile->addItem(profile.first);
    if (cmbAutoStartProfile->count() > 0)
        cmbAutoStartProfile->setCurrentIndex(0);
}

void frmSettings::LoadSettings()
{
    const DialogSettings settings = ReadDialogSettings(store_);
    chkAutoStartWithActiveSync->setChecked(settings.AutoStartWithActiveSync);
    chkAutoStartProfile->setChecked(settings.AutoStartProfile);
    chkAutoStartClose->setChecked(settings.AutoStartClose);
    chkAttExtFilter->setChecked(settings.AttExtFilter);
    chkItemCache->setChecked(settings.ItemCache);

    // A profile that is gone leaves the first one selected; the next Close stores that one.
    if (const int entry = FindProfileEntry(Entries(*cmbAutoStartProfile), settings.AutoStartProfileName); entry >= 0)
        cmbAutoStartProfile->setCurrentIndex(entry);

    for (const QString& piece : SplitExtensionList(settings.AttExtFilterList))
        AddExtensionEntry(piece);
}

DialogSettings frmSettings::ShownSettings() const
{
    DialogSettings settings;
    settings.AutoStartWithActiveSync = chkAutoStartWithActiveSync->isChecked();
    settings.AutoStartProfile = chkAutoStartProfile->isChecked();
    settings.AutoStartClose = chkAutoStartClose->isChecked();
    settings.AttExtFilter = chkAttExtFilter->isChecked();
    settings.ItemCache = chkItemCache->isChecked();
    settings.AutoStartProfileName = cmbAutoStartProfile->currentText();
    settings.AttExtFilterList = JoinExtensionList(Entries(*lstAttExt));
    return settings;
}

void frmSettings::cmdClearCache_Click()
{
    if (!clearCache_)
        return;
    if (clearCache_())
        ui_.MsgBox(QStringLiteral("The item cache was cleared: the next export reads every item."), MsgButtons::OK,
                   MsgIcon::Information);
    else
        ui_.MsgBox(QStringLiteral("The item cache could not be cleared."), MsgButtons::OK, MsgIcon::Exclamation);
}

void frmSettings::SaveSettings()
{
    SaveDialogSettings(store_, registry_, ui_, ShownSettings(), programPath_);
}

// The place is worked out from the entries already present, which are in order because the class
// inserts them only through this method.
void frmSettings::AddExtensionEntry(const QString& entry)
{
    lstAttExt->insertItem(SortedExtensionPosition(Entries(*lstAttExt), entry), entry);
}

// Text for which TypedExtension gives no value adds nothing. Either way the field gets the focus
// with its text selected, so the next typing replaces it.
void frmSettings::cmdAttExtAdd_Click()
{
    if (const auto extension = TypedExtension(txtAttExt->text()))
        AddExtensionEntry(*extension);
    txtAttExt->setFocus();
    txtAttExt->setSelection(0, 4);
}

void frmSettings::cmdAttExtRemove_Click()
{
    // The current item need not be selected, so both are checked. Deleting a QListWidgetItem also
    // takes it out of its list.
    if (QListWidgetItem* selected = lstAttExt->currentItem(); selected && selected->isSelected())
        delete selected;
}

// Hiding keeps the dialog object and the values in its controls for the next opening; a QDialog
// running in exec() also leaves it when hidden.
void frmSettings::cmdClose_Click()
{
    SaveSettings();
    hide();
}

}  // namespace tw
