#include "Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tw {

void CenterOnScreen(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

void CenterOnOwner(QWidget& window, const QWidget& owner)
{
    QRect frame = window.frameGeometry();
    frame.moveCenter(owner.frameGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace tw
