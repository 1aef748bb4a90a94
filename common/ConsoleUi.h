#pragma once

#include "common/Ui.h"

#include <QSet>

namespace tw {

// The Ui seam where no window can be seen or answered (no display, a benchmark): every message
// goes to standard error, and every question gets its cautious answer (No, Cancel, no name, no
// file), so an unattended run never waits for a user who is not there.
class ConsoleUi final : public Ui {
public:
    MsgAnswer MsgBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultText) override;
    std::optional<SaveFileChoice> SaveFileDialog(const SaveFileRequest& request) override;
    void DoEvents() override;

    int Messages() const { return messages_; }

private:
    static constexpr unsigned kEventPassEvery = 64;

    int messages_ = 0;
    unsigned eventCalls_ = 0;
    QSet<QString> asked_;  // the questions printed, by title and text
};

}  // namespace tw
