#pragma once

#include "common/Ui.h"

#include <QStringList>

namespace tw {

// The Ui seam with Qt's own dialogs, centred on the active window.
class QtUi final : public Ui {
public:
    MsgAnswer MsgBox(const QString& text, MsgButtons buttons, MsgIcon icon,
                     const QString& title) override;
    MsgAnswer MsgBoxWithDetails(const QString& text, const QString& details, MsgButtons buttons, MsgIcon icon,
                                const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    std::optional<QString> PasswordBox(const QString& prompt, const QString& title) override;
    std::optional<SaveFileChoice> SaveFileDialog(const SaveFileRequest& request) override;
    std::optional<QString> OpenDialog(const OpenRequest& request) override;
    void DoEvents() override;
};

// A filter written as description and pattern pairs separated by "|" ("Tidewell (*.twf)|*.twf")
// as the name filters of a Qt file dialog ("Tidewell (*.twf)"); ";" between patterns becomes a
// blank. A text without "|" is taken as it is.
QStringList QtNameFilters(const QString& filter);

// The extension of the filter's first pattern ("twf" for "Tidewell (*.twf)|*.twf"); empty when
// that pattern is not "*.<extension>".
QString FilterSuffix(const QString& filter);

}  // namespace tw
