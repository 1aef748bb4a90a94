#include "app/MainControls.h"

#include "app/ImageList.h"
#include "common/Named.h"
#include "settings/Keys.h"
#include "settings/PeriodFilter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace tw {

namespace {

// For captions that are not changed later, so they get no object name and no member. The text is
// read as Latin-1.
QLabel* Caption(const char* text, QWidget* parent)
{
    return new QLabel(QLatin1String(text), parent);
}

// The menu owns the action. Without a shortcut argument the empty key sequence leaves the item
// with none.
QAction* MenuItem(QMenu* menu, const char* name, const char* text, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(QLatin1String(text));
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    return action;
}

// Together with StoredState this maps the three states one to one, so a profile's state survives
// being shown and read back. A value outside the three cases ends as unchecked.
Qt::CheckState BoxState(CheckState state)
{
    switch (state) {
    case CheckState::Checked: return Qt::Checked;
    case CheckState::Grey: return Qt::PartiallyChecked;
    case CheckState::Clear: break;
    }
    return Qt::Unchecked;
}

CheckState StoredState(const QCheckBox& box)
{
    switch (box.checkState()) {
    case Qt::Checked: return CheckState::Checked;
    case Qt::PartiallyChecked: return CheckState::Grey;
    case Qt::Unchecked: break;
    }
    return CheckState::Clear;
}

// A stored grey state is shown as grey; the user's own clicks only ever clear or check.
void ShowState(QCheckBox& box, CheckState state)
{
    // The flag is set both ways, because the box may still be tristate from the profile shown
    // before. Going from a grey profile to a checked one turns it off, and the user's clicks then
    // switch between two states instead of passing through grey.
    box.setTristate(state == CheckState::Grey);
    box.setCheckState(BoxState(state));
}

}  // namespace

void MainControls::SetupControls(QMainWindow& window)
{
    BuildControls(window);
    BuildMenus(window);
    Timer1 = Named(new QTimer(&window), "Timer1");
    Timer1->setInterval(kLinkDelayMs);
    ConnectOptions(window);
}

void MainControls::BuildControls(QMainWindow& window)
{
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* columns = new QHBoxLayout(central);

    // The folder tree.
    auto* left = new QVBoxLayout;
    left->addWidget(Caption("Outlook contents", central));
    tvOutlook = Named(new QTreeView(central), "tvOutlook");
    tvOutlook->setHeaderHidden(true);
    tvOutlook->setMinimumSize(300, 380);
    left->addWidget(tvOutlook);
    columns->addLayout(left, 1);
    // The image list is no widget and sits in no layout, so the window is made its parent to own
    // it.
    ilOutlook = new ImageList(&window);

    auto* right = new QVBoxLayout;
    columns->addLayout(right);

    // Profile.
    right->addWidget(Caption("Current profile:", central));
    auto* profileRow = new QHBoxLayout;
    cmbProfile = Named(new QComboBox(central), "cmbProfile");
    cmbProfile->setMinimumWidth(200);
    cmdProfileAdd = Named(new QPushButton(QStringLiteral("+"), central), "cmdProfileAdd");
    cmdProfileDelete = Named(new QPushButton(QStringLiteral("-"), central), "cmdProfileDelete");
    for (QPushButton* b : {cmdProfileAdd, cmdProfileDelete})
        b->setFixedWidth(32);
    profileRow->addWidget(cmbProfile, 1);
    profileRow->addWidget(cmdProfileAdd);
    profileRow->addWidget(cmdProfileDelete);
    right->addLayout(profileRow);

    // Period.
    chkCheckDate = Named(new QCheckBox(QStringLiteral("Only export items from the last"), central),
                         "chkCheckDate");
    right->addWidget(chkCheckDate);
    auto* periodRow = new QHBoxLayout;
    txtPeriods = Named(new QLineEdit(QStringLiteral("1"), central), "txtPeriods");
    txtPeriods->setMaximumWidth(60);
    cmbPeriodType = Named(new QComboBox(central), "cmbPeriodType");
    for (const QLatin1String& type : keys::PeriodTypes)
        cmbPeriodType->addItem(type);
    // Adding the first entry to an empty combo box selects it, so the selection is cleared after
    // the loop. ShownOptions turns this "no unit chosen" into an empty PeriodType.
    cmbPeriodType->setCurrentIndex(-1);
    lblPeriodDays = Named(new QLabel(central), "lblPeriodDays");
    // The label's text must not count towards the width, or a longer period text would widen the
    // window, whose size follows its layout.
    lblPeriodDays->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    periodRow->addWidget(txtPeriods);
    periodRow->addWidget(cmbPeriodType);
    periodRow->addWidget(lblPeriodDays, 1);
    right->addLayout(periodRow);

    // Attachments.
    auto* attRow = new QHBoxLayout;
    chkAtt = Named(new QCheckBox(QStringLiteral("Export attachments of"), central), "chkAtt");
    cmbAttSize = Named(new QComboBox(central), "cmbAttSize");
    // Editable, so that a size outside the seven presets can be typed or come from a profile. The
    // value in force is the edit field's text, not the selected entry.
    cmbAttSize->setEditable(true);
    for (const char* size : {"10", "25", "50", "100", "250", "500", "1000"})
        cmbAttSize->addItem(QLatin1String(size));
    cmbAttSize->setEditText(QStringLiteral("50"));
    lblAtt1 = Named(new QLabel(QStringLiteral("Kb max."), central), "lblAtt1");
    // The attachment controls are hidden, not left out: ShownOptions and ShowOptions still read
    // and write them, so a profile's attachment values are kept. The list type is spelled out
    // because the three pointers have different types and none could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{chkAtt, cmbAttSize, lblAtt1})
        w->hide();
    attRow->addWidget(chkAtt);
    attRow->addWidget(cmbAttSize);
    attRow->addWidget(lblAtt1, 1);
    right->addLayout(attRow);

    // Totals.
    auto* totalsHead = new QHBoxLayout;
    totalsHead->addWidget(Caption("Totals overview:", central), 1);
    chkAutoRefreshTotals = Named(new QCheckBox(QStringLiteral("auto"), central), "chkAutoRefreshTotals");
    cmdRefreshTotals = Named(new QPushButton(QStringLiteral("refresh..."), central), "cmdRefreshTotals");
    totalsHead->addWidget(chkAutoRefreshTotals);
    totalsHead->addWidget(cmdRefreshTotals);
    right->addLayout(totalsHead);

    auto* totals = new QGridLayout;
    imgTotalFolders = Named(new QLabel(central), "imgTotalFolders");
    imgTotalItems = Named(new QLabel(central), "imgTotalItems");
    lblTotalFolders = Named(new QLabel(QStringLiteral("0"), central), "lblTotalFolders");
    lblTotalItems = Named(new QLabel(QStringLiteral("0"), central), "lblTotalItems");
    lblTotalFoldersChecked = Named(new QLabel(QStringLiteral("0"), central), "lblTotalFoldersChecked");
    lblTotalItemsChecked = Named(new QLabel(QStringLiteral("0"), central), "lblTotalItemsChecked");
    lblTotalCurrent = Named(new QLabel(QStringLiteral("0"), central), "lblTotalCurrent");
    totals->addWidget(imgTotalFolders, 0, 0);
    totals->addWidget(Caption("Total folders:", central), 0, 1);
    totals->addWidget(lblTotalFolders, 0, 2);
    totals->addWidget(Caption("Evaluating:", central), 0, 3);
    totals->addWidget(lblTotalFoldersChecked, 0, 4);
    totals->addWidget(imgTotalItems, 1, 0);
    totals->addWidget(Caption("Total items:", central), 1, 1);
    totals->addWidget(lblTotalItems, 1, 2);
    totals->addWidget(Caption("Evaluating:", central), 1, 3);
    totals->addWidget(lblTotalItemsChecked, 1, 4);
    // The caption spans columns 1 to 3, so that its number lands in column 4 below the two
    // "Evaluating" numbers.
    totals->addWidget(Caption("Total items in selected folder:", central), 2, 1, 1, 3);
    totals->addWidget(lblTotalCurrent, 2, 4);
    // The two number columns share the spare width equally, and the captions keep their natural
    // size.
    totals->setColumnStretch(2, 1);
    totals->setColumnStretch(4, 1);
    right->addLayout(totals);
    right->addStretch(1);

    // Status.
    right->addWidget(Caption("Current action:", central));
    lblAction = Named(new QLabel(QStringLiteral("None"), central), "lblAction");
    QFont bold = lblAction->font();
    bold.setBold(true);
    lblAction->setFont(bold);
    // Long status texts are cut at the window's edge instead of widening the fixed window.
    lblAction->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    right->addWidget(lblAction);
    ProgressBar1 = Named(new QProgressBar(central), "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    right->addWidget(ProgressBar1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdExport = Named(new QPushButton(QStringLiteral("&Export..."), central), "cmdExport");
    cmdExport->setDefault(true);
    // Starts disabled, and nothing in this class enables it; that is left to the code that uses
    // the controls.
    cmdExport->setEnabled(false);
    cmdClose = Named(new QPushButton(QStringLiteral("&Close"), central), "cmdClose");
    buttons->addWidget(cmdExport);
    buttons->addWidget(cmdClose);
    right->addLayout(buttons);

    // Set on the main window's own layout, not on the central widget's: the window then takes the
    // layout's preferred size and the user cannot resize it. Whatever changes a widget's size hint
    // therefore changes the window, which is why the labels with varying long texts ignore their
    // width.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainControls::BuildMenus(QMainWindow& window)
{
    mnuFile = Named(window.menuBar()->addMenu(QStringLiteral("&File")), "mnuFile");
    mnuFileExport = MenuItem(mnuFile, "mnuFileExport", "&Export...", QKeySequence(QStringLiteral("Ctrl+E")));
    mnuFileSep = mnuFile->addSeparator();
    mnuFileSep->setObjectName(QStringLiteral("mnuFileSep"));
    mnuFileExit = MenuItem(mnuFile, "mnuFileExit", "&Exit", QKeySequence(QStringLiteral("Ctrl+Q")));

    mnuTools = Named(window.menuBar()->addMenu(QStringLiteral("&Tools")), "mnuTools");
    mnuToolsReLink = MenuItem(mnuTools, "mnuToolsReLink", "(Re)&Link with MS Outlook",
                              QKeySequence(QStringLiteral("Ctrl+L")));
    mnuToolsSettings = MenuItem(mnuTools, "mnuToolsSettings", "&Settings...");

    mnuHelp = Named(window.menuBar()->addMenu(QStringLiteral("&Help")), "mnuHelp");
    mnuStartup = MenuItem(mnuHelp, "mnuStartup", "Startup...");
    mnuHelpAbout = MenuItem(mnuHelp, "mnuHelpAbout", "&About...");
}

void MainControls::ConnectOptions(QMainWindow& window)
{
    // The period label follows the controls, also when a profile's values are put into them.
    const auto showPeriodDays = [this] {
        lblPeriodDays->setText(CalcPeriodDays(txtPeriods->text(), cmbPeriodType->currentText()).label);
    };
    // textChanged also fires when the text is set by code, unlike textEdited. ShowOptions depends
    // on that to refresh the label.
    QObject::connect(txtPeriods, &QLineEdit::textChanged, &window, showPeriodDays);
    QObject::connect(cmbPeriodType, qOverload<int>(&QComboBox::currentIndexChanged), &window, showPeriodDays);
    // A grey box that the user clicks becomes an ordinary one.
    for (QCheckBox* box : {chkCheckDate, chkAtt, chkAutoRefreshTotals})
        QObject::connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });
}

// Periods and AttSize are handed on as typed, without any check that they are numbers.
ProfileOptions MainControls::ShownOptions() const
{
    ProfileOptions options;
    options.CheckDate = StoredState(*chkCheckDate);
    options.Periods = txtPeriods->text();
    options.PeriodType = cmbPeriodType->currentIndex() < 0 ? QString() : cmbPeriodType->currentText();
    options.Att = StoredState(*chkAtt);
    options.AttSize = cmbAttSize->currentText();
    options.AutoRefresh = StoredState(*chkAutoRefreshTotals);
    return options;
}

void MainControls::ShowOptions(const ProfileOptions& options)
{
    ShowState(*chkCheckDate, options.CheckDate);
    txtPeriods->setText(options.Periods);
    // findText gives -1 for a unit that is not in the list, also for an empty one. The unit shown
    // before then stays selected.
    const int unit = cmbPeriodType->findText(options.PeriodType, Qt::MatchExactly);
    if (unit >= 0)
        cmbPeriodType->setCurrentIndex(unit);
    ShowState(*chkAtt, options.Att);
    // The edit text takes a size that is no preset, such as "75", which selecting a list entry
    // could not show.
    cmbAttSize->setEditText(options.AttSize);
    ShowState(*chkAutoRefreshTotals, options.AutoRefresh);
}

}  // namespace tw
