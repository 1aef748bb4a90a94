#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tw {

struct ProgramState;
class Ui;

// The window shown during an export, with its Cancel button. Cancel only clears ExportActive;
// the run notices it at its next test. The export command shows and closes it; the user cannot
// close it any other way (it has no close box).
class frmBusy : public QWidget {
    Q_OBJECT

public:
    frmBusy(ProgramState& state, Ui& ui, QWidget* owner);

    QLabel* lblStatus;
    QPushButton* cmdCancel;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void cmdCancel_Click();

    ProgramState& state_;
    Ui& ui_;
};

}  // namespace tw
