#pragma once

#include <QDialog>

class QLabel;

namespace tw {

// The options of the command line, one to a line, joined with CR LF.
QString StartupHelpText();

// The command-line help window, opened from Help > Startup... and for a "?" on the command line.
class frmStartup : public QDialog {
    Q_OBJECT

public:
    explicit frmStartup(QWidget* parent = nullptr);

    QLabel* lblLabel;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace tw
