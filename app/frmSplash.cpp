/*
 * Builds and paints a frameless window that stays on top during the start and then takes itself
 * away. The constructor does the whole load: it sets the colours, stacks the title and labels,
 * fills in the version and starts the one-shot timer, whose timeout closes the window. Closing
 * also deletes the object, so a holder needs a pointer that notices this, as the QPointer in
 * main.cpp does.
 */
#include "frmSplash.h"

#include "Placement.h"
#include "common/Version.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

namespace {

// The product name in large bold type: a grey shadow and a yellow copy above it.
class SplashTitle : public QWidget {
public:
    explicit SplashTitle(QWidget* parent) : QWidget(parent)
    {
        QFont big = font();
        big.setPointSize(36);
        big.setBold(true);
        // A painter opened on a widget starts with the widget's font, so paintEvent draws in the
        // same font that is measured here.
        setFont(big);
        setMinimumSize(QFontMetrics(big).size(0, Text()) + QSize(8, 8));
    }

    static QString Text() { return QStringLiteral("Tidewell"); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The 4 pixels left free at the right and bottom make room for the shadow, which is this
        // rectangle moved by 3.
        const QRect area = rect().adjusted(0, 0, -4, -4);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawText(area.translated(3, 3), Qt::AlignCenter, Text());
        painter.setPen(QColor(0xff, 0xd7, 0x00));
        painter.drawText(area, Qt::AlignCenter, Text());
    }
};

}  // namespace

frmSplash::frmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x1a, 0x23, 0x7e));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(new SplashTitle(this), 0, Qt::AlignHCenter);

    lblPRO = new QLabel(QStringLiteral("PRO"), this);
    lblPRO->setObjectName(QStringLiteral("lblPRO"));
    QFont bold = lblPRO->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    lblPRO->setFont(bold);
    lblPRO->hide();
    layout->addWidget(lblPRO, 0, Qt::AlignHCenter);

    auto* loading = new QLabel(QStringLiteral("Loading, please wait..."), this);
    loading->setObjectName(QStringLiteral("lblLoading"));
    layout->addWidget(loading, 0, Qt::AlignHCenter);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    layout->addWidget(lblVersion, 0, Qt::AlignHCenter);

    lblRights = new QLabel(QStringLiteral("All rights reserved."), this);
    lblRights->setObjectName(QStringLiteral("lblRights"));
    QPalette red = lblRights->palette();
    red.setColor(QPalette::WindowText, QColor(0xff, 0x52, 0x52));
    lblRights->setPalette(red);
    layout->addWidget(lblRights, 0, Qt::AlignHCenter);

    layout->setSizeConstraint(QLayout::SetFixedSize);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);

    // Load.
    lblVersion->setText(QStringLiteral("Version ") + VersionText());
    lblPRO->show();
    // The time counts from construction, not from the first show, and the timeout waits until
    // events are processed, so a load that blocks longer keeps the window up.
    Timer1->start();
}

void frmSplash::Timer1_Timer()
{
    close();
}

void frmSplash::paintEvent(QPaintEvent*)
{
    // A window without decoration still shows a fixed border.
    QPainter painter(this);
    // A pen 2 wide reaches 1 pixel to each side of its line: in a window 100 wide the lines at 1
    // and 99 cover 0 to 2 and 98 to 100, so nothing is clipped.
    painter.setPen(QPen(QColor(0xc0, 0xc0, 0xc0), 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void frmSplash::showEvent(QShowEvent* event)
{
    CenterOnScreen(*this);
    QWidget::showEvent(event);
}

}  // namespace tw
