/*
 * A dialog call is recorded first and then answered from the front of its own queue, so answers
 * come out in the order in which a test queued them. A call that finds its queue empty marks the
 * running test as failed but still returns a refusal or an empty text, so that the code under test
 * can run on to its end. A message box with only an OK button answers itself instead, unless the
 * strict flag is set.
 */
#include "ScriptedUi.h"

#include <QTest>

namespace tw::test {

namespace {

void FailUnexpected(const QString& what)
{
    // QFAIL returns from the current function only; record a failure the test run will see.
    QTest::qFail(qPrintable(QStringLiteral("unexpected dialog: ") + what), __FILE__, __LINE__);
}

}  // namespace

QStringList ScriptedUi::MessageTexts() const
{
    QStringList texts;
    for (const Message& m : messages_)
        texts << m.text;
    return texts;
}

// Empties the queues and records, but keeps the strict flag and the DoEvents hook.
void ScriptedUi::Clear()
{
    answers_.clear();
    inputs_.clear();
    passwords_.clear();
    passwordPrompts_.clear();
    saves_.clear();
    opens_.clear();
    messages_.clear();
    inputRequests_.clear();
    saveRequests_.clear();
    openRequests_.clear();
    eventPasses_ = 0;
}

MsgAnswer ScriptedUi::MsgBox(const QString& text, MsgButtons buttons, MsgIcon icon,
                             const QString& title)
{
    return MsgBoxWithDetails(text, QString(), buttons, icon, title);
}

MsgAnswer ScriptedUi::MsgBoxWithDetails(const QString& text, const QString& details, MsgButtons buttons,
                                        MsgIcon icon, const QString& title)
{
    messages_.push_back({text, buttons, icon, title.isEmpty() ? AppTitle() : title, details});
    // A queued answer is used first, even for a box with only OK, so such a box can take the
    // answer meant for a later question.
    if (!answers_.empty()) {
        const MsgAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    if (buttons == MsgButtons::OK && !strict_)
        return MsgAnswer::OK;
    FailUnexpected(QStringLiteral("message box \"%1\"").arg(text));
    return buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Cancel;
}

QString ScriptedUi::InputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    inputRequests_.push_back({prompt, title, defaultText});
    if (inputs_.empty()) {
        FailUnexpected(QStringLiteral("input box \"%1\"").arg(prompt));
        return {};
    }
    QString text = inputs_.front();
    inputs_.pop_front();
    return text;
}

std::optional<QString> ScriptedUi::PasswordBox(const QString& prompt, const QString& title)
{
    static_cast<void>(title);
    passwordPrompts_ << prompt;
    if (passwords_.empty()) {
        FailUnexpected(QStringLiteral("password box \"%1\"").arg(prompt));
        return std::nullopt;
    }
    // A queued empty optional is the user's Cancel and passes without a failure; only an empty
    // queue fails the test.
    std::optional<QString> password = passwords_.front();
    passwords_.pop_front();
    return password;
}

std::optional<SaveFileChoice> ScriptedUi::SaveFileDialog(const SaveFileRequest& request)
{
    saveRequests_.push_back(request);
    if (saves_.empty()) {
        FailUnexpected(QStringLiteral("save dialog \"%1\"").arg(request.title));
        return std::nullopt;
    }
    auto choice = saves_.front();
    saves_.pop_front();
    return choice;
}

std::optional<QString> ScriptedUi::OpenDialog(const OpenRequest& request)
{
    openRequests_.push_back(request);
    if (opens_.empty()) {
        FailUnexpected(QStringLiteral("open dialog \"%1\"").arg(request.title));
        return std::nullopt;
    }
    auto choice = opens_.front();
    opens_.pop_front();
    return choice;
}

void ScriptedUi::DoEvents()
{
    // Counted first, so a hook that reads EventPasses() sees the pass it runs in.
    ++eventPasses_;
    if (onEvents_)
        onEvents_();
}

}  // namespace tw::test
