#pragma once

#include <QWidget>

class QLabel;
class QTimer;

namespace tw {

// The window shown while the program starts. It unloads itself 3000 ms after it was loaded;
// start-up steps that show message boxes unload it earlier.
class frmSplash : public QWidget {
    Q_OBJECT

public:
    explicit frmSplash(QWidget* parent = nullptr);

    // Timer1's event, 3000 ms after the load: the splash unloads.
    void Timer1_Timer();

    QLabel* lblVersion;
    QLabel* lblPRO;
    QLabel* lblRights;
    QTimer* Timer1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

}  // namespace tw
