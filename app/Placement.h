#pragma once

class QWidget;

namespace tw {

// Where the program's windows open: centred on the screen, or on the window that owns them.
void CenterOnScreen(QWidget& window);
void CenterOnOwner(QWidget& window, const QWidget& owner);

}  // namespace tw
