/*
 * Shows the current step of an export and lets the user ask for a stop. The texts are set from
 * outside through the public label and the window title; the click on Cancel travels back through
 * the shared ProgramState.
 */
#include "frmBusy.h"

#include "Placement.h"
#include "common/ProgramState.h"
#include "common/Ui.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

frmBusy::frmBusy(ProgramState& state, Ui& ui, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                         | Qt::MSWindowsFixedSizeDialogHint),
      state_(state),
      ui_(ui)
{
    setObjectName(QStringLiteral("frmBusy"));
    // An accepted close deletes the window, so the next export needs a new one and a plain pointer
    // kept to this one would dangle.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Working..."));

    auto* layout = new QVBoxLayout(this);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setMinimumWidth(320);
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    layout->addWidget(lblStatus);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    layout->addWidget(cmdCancel, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdCancel, &QPushButton::clicked, this, &frmBusy::cmdCancel_Click);
}

void frmBusy::cmdCancel_Click()
{
    // Disabled before the event pass below, so that a second click waiting in the queue cannot
    // enter this slot again.
    cmdCancel->setEnabled(false);
    cmdCancel->setText(QStringLiteral("Stopping..."));
    // Lets "Stopping..." be painted before the run is told to stop.
    ui_.DoEvents();
    state_.ExportActive = false;
}

void frmBusy::showEvent(QShowEvent* event)
{
    // Without an owner the window system chooses the place.
    if (parentWidget())
        CenterOnOwner(*this, *parentWidget());
    QWidget::showEvent(event);
}

void frmBusy::closeEvent(QCloseEvent* event)
{
    // Without a close box only the program closes it; a close from the window system is refused.
    if (event->spontaneous())
        event->ignore();
    else
        QWidget::closeEvent(event);
}

}  // namespace tw
