#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tw {

// Where the About window sends people: the project's web site and its address for comments.
inline QString ProjectWebSite() { return QStringLiteral("https://tidewell.example.org/"); }
inline QString ProjectContactAddress() { return QStringLiteral("feedback@tidewell.example.org"); }

// The About window: the program, its version and its two halves. Its button "close" hides it, and
// the next opening shows the same window again. It has no close box.
class frmAbout : public QDialog {
    Q_OBJECT

public:
    explicit frmAbout(QWidget* owner);

    QLabel* imgPicture;
    QLabel* lblTitle;
    QLabel* lblInfo1;
    QLabel* lblInfo2;
    QLabel* lblInfo3;
    QLabel* lblComments;
    QPushButton* cmdClose;
};

}  // namespace tw
