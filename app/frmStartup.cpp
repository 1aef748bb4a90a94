/*
 * Holds the help on the start-up options as one text, which the modal dialog shows in a label and
 * main.cpp prints to the console for a run without a display.
 */
#include "frmStartup.h"

#include "Placement.h"

#include <QLabel>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>

namespace tw {

QString StartupHelpText()
{
    // The separator stands only between entries, so the text has no line end of its own after the
    // last one; empty entries become blank lines.
    return QStringList{
        QStringLiteral("/?: this dialog"),
        QString(),
        QStringLiteral("/close; to close Tidewell after export is done"),
        QString(),
        QStringLiteral("/profile=abc; to start Tidewell with profile 'abc'"),
        QString(),
        QStringLiteral("/export; to make Tidewell start exporting after startup"),
        QString(),
        QString(),
        QStringLiteral("WARNING: if you have Outlook's E-mail security installed"),
        QStringLiteral("(sr-1) /export  won't work fully, because you'll have"),
        QStringLiteral("to confirm the Outlook's warning-message."),
    }.join(QStringLiteral("\r\n"));
}

frmStartup::frmStartup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmStartup"));
    setWindowTitle(QStringLiteral("Startup parameters"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Commandline parameters:"), this);
    caption->setObjectName(QStringLiteral("lblCaption"));
    layout->addWidget(caption);
    lblLabel = new QLabel(this);
    lblLabel->setObjectName(QStringLiteral("lblLabel"));
    // Plain text keeps the label from guessing at rich text, where the line breaks would be lost.
    lblLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(lblLabel);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Load.
    lblLabel->setText(StartupHelpText());
}

// Spontaneous show events come from the window system, for example on restoring a minimised
// window; skipping them leaves the dialog where the user moved it.
void frmStartup::showEvent(QShowEvent* event)
{
    // Opened without an owner, it stands in the middle of the screen.
    if (!parentWidget() && !event->spontaneous())
        CenterOnScreen(*this);
    QDialog::showEvent(event);
}

}  // namespace tw
