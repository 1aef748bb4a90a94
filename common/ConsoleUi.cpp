#include "common/ConsoleUi.h"

#include "common/LineText.h"

#include <QCoreApplication>
#include <cstdio>

namespace tw {

namespace {

// A message keeps its own line breaks; any other control character, which a store's name may
// bring (ESC sets the terminal's title or clears it), is written as %HH.
bool IsTerminalControl(QChar c)
{
    return c != QLatin1Char('\n') && c != QLatin1Char('\t') && IsLineControl(c);
}

void Print(const QString& title, const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString heading = title.isEmpty() ? AppTitle() : title;
    std::fprintf(stderr, "%s: %s\n", qPrintable(PercentEscaped(heading, &IsTerminalControl)),
                 qPrintable(PercentEscaped(shown, &IsTerminalControl)));
}

}  // namespace

MsgAnswer ConsoleUi::MsgBox(const QString& text, MsgButtons buttons, MsgIcon, const QString& title)
{
    ++messages_;
    const bool question = buttons != MsgButtons::OK;
    if (!question || !asked_.contains(title + QLatin1Char('\n') + text))
        Print(title, text);
    if (question)
        asked_.insert(title + QLatin1Char('\n') + text);
    switch (buttons) {
    case MsgButtons::OK: return MsgAnswer::OK;
    case MsgButtons::OKCancel: return MsgAnswer::Cancel;
    case MsgButtons::YesNo: return MsgAnswer::No;
    }
    return MsgAnswer::Cancel;
}

QString ConsoleUi::InputBox(const QString& prompt, const QString& title, const QString&)
{
    ++messages_;
    Print(title, prompt);
    return {};
}

std::optional<SaveFileChoice> ConsoleUi::SaveFileDialog(const SaveFileRequest&)
{
    return std::nullopt;
}

void ConsoleUi::DoEvents()
{
    // Without a window the pass serves only what comes from outside (a signal to close, a
    // timer), and a long run asks for it with every other item: one pass in kEventPassEvery is
    // as prompt, without a look at the system for each.
    if (eventCalls_++ % kEventPassEvery == 0)
        QCoreApplication::processEvents();
}

}  // namespace tw
