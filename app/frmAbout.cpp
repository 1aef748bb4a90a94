/*
 * Builds the whole About window in its constructor: a painted picture on the left, and on the
 * right a heading, a yellow panel with three paragraphs, a line for comments and the button.
 * Colours come from palettes set at three levels, the dialog, the panel and the single label,
 * where the innermost wins. The widgets are children of the window and are deleted with it. After
 * construction the one action left is the button's, which hides the window.
 */
#include "frmAbout.h"

#include "common/Version.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {

const QColor kDarkBlue(0x00, 0x00, 0x80);
const QColor kLightYellow(0xff, 0xff, 0xe1);

// The window's picture: the tide coming in under a low sun.
QPixmap TidePicture()
{
    // A QPixmap needs a running QApplication, so the window cannot be built before that exists.
    QPixmap picture(96, 96);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0xc8, 0x3d));
    // The sun reaches from y = 22 to y = 58. The waves are painted after it and start near y = 52,
    // so they cover its lower edge.
    painter.drawEllipse(QPointF(60, 40), 18, 18);
    const QColor waves[] = {QColor(0x5d, 0xa9, 0xe9), QColor(0x2e, 0x7d, 0xc8), QColor(0x1a, 0x23, 0x7e)};
    // Painted from back to front with tops at 52, 64 and 76. Each wave is filled down to the
    // bottom edge, so the order matters: the darker, lower one has to cover the one before.
    for (int i = 0; i < 3; ++i) {
        const double top = 52 + i * 12;
        QPainterPath wave(QPointF(0, top));
        // One period is 24 pixels wide, a crest and then a trough. The steps 0, 24, 48 and 72 end
        // exactly at the right edge, 96. A quadratic curve goes half-way to its control point, so
        // the offset of 6 makes waves 3 pixels high.
        for (int x = 0; x < 96; x += 24) {
            wave.quadTo(QPointF(x + 6, top - 6), QPointF(x + 12, top));
            wave.quadTo(QPointF(x + 18, top + 6), QPointF(x + 24, top));
        }
        // Runs down the right edge and back along the bottom, so that the fill covers the area
        // below the curve.
        wave.lineTo(96, 96);
        wave.lineTo(0, 96);
        wave.closeSubpath();
        painter.setBrush(waves[i]);
        painter.drawPath(wave);
    }
    return picture;
}

QLabel* Paragraph(const QString& text, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    // palette() gives a read-only reference, so a copy is changed and set back. Only the text
    // colour differs; the background stays that of the panel.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kDarkBlue);
    label->setPalette(palette);
    return label;
}

// Takes the font by value: the label's own family and size are kept and just the weight changes.
QFont Bold(QFont font)
{
    font.setBold(true);
    return font;
}

}  // namespace

// CustomizeWindowHint switches off the default title bar buttons, so only the hints listed here
// apply. Escape still works, since QDialog's reject() hides the window too.
frmAbout::frmAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About Tidewell (server)"));
    setModal(true);
    setAutoFillBackground(true);
    // Children without a palette of their own inherit this one: the heading and the comments line
    // are black on white through it.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);

    auto* columns = new QHBoxLayout(this);
    imgPicture = new QLabel(this);
    imgPicture->setObjectName(QStringLiteral("imgPicture"));
    imgPicture->setPixmap(TidePicture());
    columns->addWidget(imgPicture, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    columns->addLayout(texts);
    lblTitle = new QLabel(QStringLiteral("Thank you for choosing Tidewell."), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setFont(Bold(lblTitle->font()));
    texts->addWidget(lblTitle);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("fraInfo"));
    panel->setAutoFillBackground(true);
    QPalette yellow = panel->palette();
    yellow.setColor(QPalette::Window, kLightYellow);
    panel->setPalette(yellow);
    panel->setFrameShape(QFrame::Box);
    auto* paragraphs = new QVBoxLayout(panel);
    lblInfo1 = Paragraph(
        QStringLiteral("Tidewell links with the folders in which your mail, calendar, contacts, tasks, journal "
                       "and notes are kept on this computer. In each folder you can check the items that you "
                       "want to take along onto your handheld."),
        panel, "lblInfo1");
    lblInfo2 = Paragraph(
        QStringLiteral("Tidewell then stores all this information in one export file, which you copy onto your "
                       "handheld. Tip: write it into the folder that is synchronised with your handheld, so "
                       "that every synchronisation copies it across automatically."),
        panel, "lblInfo2");
    lblInfo3 = Paragraph(
        QStringLiteral("Tidewell consists of two programs: this desktop program (the server) and a client "
                       "program that runs on your handheld.\nDownload both from ")
            + ProjectWebSite(),
        panel, "lblInfo3");
    for (QLabel* paragraph : {lblInfo1, lblInfo2, lblInfo3})
        paragraphs->addWidget(paragraph);
    texts->addWidget(panel);

    lblComments = new QLabel(
        QStringLiteral("Please send your comments and suggestions to ") + ProjectContactAddress() + QLatin1Char('.'),
        this);
    lblComments->setObjectName(QStringLiteral("lblComments"));
    lblComments->setFont(Bold(lblComments->font()));
    lblComments->setWordWrap(true);
    texts->addWidget(lblComments);

    cmdClose = new QPushButton(QStringLiteral("close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    texts->addWidget(cmdClose, 0, Qt::AlignRight);
    // Hiding a dialog also ends its exec(), so the caller goes on while the window stays in memory
    // for the next opening.
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::hide);

    // The height of a word-wrapped label depends on its width. With the width fixed at 440 the
    // layout can work out one definite height for each text.
    for (QLabel* label : {lblInfo1, lblInfo2, lblInfo3, lblComments})
        label->setFixedWidth(440);
    // The window takes the size its layout asks for and cannot be resized by the user.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Load: the caption names the version before the window is first seen.
    setWindowTitle(QStringLiteral("Tidewell (server) v") + VersionText());
}

}  // namespace tw
