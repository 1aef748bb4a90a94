#include "Placement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tw {

void CenterOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The size the layout gives the window, also before the window has been shown once: its
    // widgets take their style's sizes when polished.
    window.ensurePolished();
    if (QLayout* layout = window.layout())
        layout->activate();
    const QRect available = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    frame.moveCenter(available.center());
    // A window larger than the screen keeps its title bar on the screen.
    frame.moveLeft(std::max(frame.left(), available.left()));
    frame.moveTop(std::max(frame.top(), available.top()));
    window.move(frame.topLeft());
}

void CenterOnOwner(QWidget& window, const QWidget& owner)
{
    QRect frame = window.frameGeometry();
    frame.moveCenter(owner.frameGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace tw
