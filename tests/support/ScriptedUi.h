#pragma once

#include "common/Ui.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tw::test {

// A Ui for tests: records every dialog, answers from queues, and fails the running test when a
// dialog comes that nothing was queued for.
class ScriptedUi final : public Ui {
public:
    struct Message {
        QString text;
        MsgButtons buttons;
        MsgIcon icon;
        QString title;  // as shown: AppTitle() when the caller named none
        QString details;  // what the user may unfold; empty for a plain message box
    };
    struct Input {
        QString prompt;
        QString title;
        QString defaultText;
    };

    // Queue answers. A message box with only an OK button needs no queued answer unless
    // ExpectNoMessages() was called.
    void QueueAnswer(MsgAnswer answer) { answers_.push_back(answer); }
    void QueueInput(const QString& text) { inputs_.push_back(text); }
    // The next password box's answer; nothing for Cancel.
    void QueuePassword(std::optional<QString> password) { passwords_.push_back(std::move(password)); }
    void QueueSaveChoice(std::optional<SaveFileChoice> choice) { saves_.push_back(std::move(choice)); }
    // The folder or file the next open dialog chooses; nothing for Cancel.
    void QueueOpenChoice(std::optional<QString> choice) { opens_.push_back(std::move(choice)); }

    // Makes every message box a test failure (for paths that must stay silent).
    void ExpectNoMessages() { strict_ = true; }
    // Runs on every DoEvents (a test can click Cancel from here).
    void OnDoEvents(std::function<void()> hook) { onEvents_ = std::move(hook); }

    const std::vector<Message>& Messages() const { return messages_; }
    QStringList MessageTexts() const;
    const std::vector<Input>& Inputs() const { return inputRequests_; }
    const std::vector<SaveFileRequest>& SaveRequests() const { return saveRequests_; }
    const std::vector<OpenRequest>& OpenRequests() const { return openRequests_; }
    int EventPasses() const { return eventPasses_; }
    void Clear();

    MsgAnswer MsgBox(const QString& text, MsgButtons buttons, MsgIcon icon,
                     const QString& title) override;
    MsgAnswer MsgBoxWithDetails(const QString& text, const QString& details, MsgButtons buttons, MsgIcon icon,
                                const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    std::optional<QString> PasswordBox(const QString& prompt, const QString& title) override;
    const QStringList& PasswordPrompts() const { return passwordPrompts_; }
    std::optional<SaveFileChoice> SaveFileDialog(const SaveFileRequest& request) override;
    std::optional<QString> OpenDialog(const OpenRequest& request) override;
    void DoEvents() override;

private:
    std::deque<MsgAnswer> answers_;
    std::deque<QString> inputs_;
    std::deque<std::optional<QString>> passwords_;
    QStringList passwordPrompts_;
    std::deque<std::optional<SaveFileChoice>> saves_;
    std::deque<std::optional<QString>> opens_;
    std::vector<Message> messages_;
    std::vector<Input> inputRequests_;
    std::vector<SaveFileRequest> saveRequests_;
    std::vector<OpenRequest> openRequests_;
    std::function<void()> onEvents_;
    int eventPasses_ = 0;
    bool strict_ = false;
};

}  // namespace tw::test
