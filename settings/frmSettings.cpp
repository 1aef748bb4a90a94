#include "frmSettings.h"

#include "settings/DialogSettings.h"
#include "settings/Keys.h"
#include "settings/ProfileList.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {

template <typename W>
W* Named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QStringList Entries(const QComboBox& list)
{
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        entries << list.itemText(i);
    return entries;
}

QStringList Entries(const QListWidget& list)
{
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        entries << list.item(i)->text();
    return entries;
}

}  // namespace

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
}

void frmSettings::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    chkAutoStartWithActiveSync = Named(
        new QCheckBox(QStringLiteral("Auto-startup when MS ActiveSync starts"), this), "chkAutoStartWithActiveSync");
    layout->addWidget(chkAutoStartWithActiveSync);

    auto* profileRow = new QHBoxLayout;
    chkAutoStartProfile = Named(new QCheckBox(QStringLiteral("Start exporting profile:"), this), "chkAutoStartProfile");
    cmbAutoStartProfile = Named(new QComboBox(this), "cmbAutoStartProfile");
    cmbAutoStartProfile->setMinimumWidth(180);
    profileRow->addSpacing(20);
    profileRow->addWidget(chkAutoStartProfile);
    profileRow->addWidget(cmbAutoStartProfile, 1);
    layout->addLayout(profileRow);

    auto* closeRow = new QHBoxLayout;
    chkAutoStartClose = Named(
        new QCheckBox(QStringLiteral("Auto-close when finished exporting"), this), "chkAutoStartClose");
    closeRow->addSpacing(20);
    closeRow->addWidget(chkAutoStartClose, 1);
    layout->addLayout(closeRow);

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
    settings.AutoStartProfileName = cmbAutoStartProfile->currentText();
    settings.AttExtFilterList = JoinExtensionList(Entries(*lstAttExt));
    return settings;
}

void frmSettings::SaveSettings()
{
    SaveDialogSettings(store_, registry_, ui_, ShownSettings(), programPath_);
}

void frmSettings::AddExtensionEntry(const QString& entry)
{
    lstAttExt->insertItem(SortedExtensionPosition(Entries(*lstAttExt), entry), entry);
}

void frmSettings::cmdAttExtAdd_Click()
{
    if (const auto extension = TypedExtension(txtAttExt->text()))
        AddExtensionEntry(*extension);
    txtAttExt->setFocus();
    txtAttExt->setSelection(0, 4);
}

void frmSettings::cmdAttExtRemove_Click()
{
    if (QListWidgetItem* selected = lstAttExt->currentItem(); selected && selected->isSelected())
        delete selected;
}

void frmSettings::cmdClose_Click()
{
    SaveSettings();
    hide();
}

}  // namespace tw
