#pragma once

// The accounts from the command line: `--add-account URL --password-stdin`,
// `--remove-account NAME`, and the accounts' download at the links of a run.

#include "outlook/modOutlook.h"

#include <QString>
#include <cstdio>
#include <functional>

namespace tw {

class Clock;
class SettingsStore;

// While it lives, what is typed at the terminal `fd` is not shown; the terminal is put back as
// it was when it ends, and by a signal that ends or stops the program meanwhile. Nothing
// happens where `fd` is no terminal.
class TypedUnseen {
public:
    explicit TypedUnseen(int fd);
    ~TypedUnseen();
    TypedUnseen(const TypedUnseen&) = delete;
    TypedUnseen& operator=(const TypedUnseen&) = delete;
    bool Active() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The password is the first line of `passwordInput`; typed at a terminal, it is asked for on
// `errors` and not shown. Returns the exit status; what happened goes to `errors`, never the
// password.
int AddAccountCommand(SettingsStore& store, const QString& url, std::FILE* passwordInput, std::FILE* errors);
int RemoveAccountCommand(SettingsStore& store, const QString& name, std::FILE* errors);

class Ui;
class frmMain;
struct ProgramState;
}  // namespace tw

namespace tw::accounts {
class CopiesRefresh;
}

namespace tw {

// How a link's download is seen and stopped, and who answers its questions.
struct AccountsLinkView {
    std::function<void(const QString&)> progress;  // each step of the download
    std::function<bool()> cancelled;  // true stops the download cleanly
    Ui* ask =
        nullptr;  // asks for a password the secret store cannot give, and about certificates; none: nobody can answer
    std::function<void()> finished;  // the download has ended, however
};

// The factory of a link: the accounts brought up to date where `refresh` says so (it is shared
// by every link of the run and must outlive the factory), then the stores and the accounts'
// copies opened.
ApplicationFactory AccountsFactory(SettingsStore& store, const Clock& clock, AccountsLinkView view,
                                   accounts::CopiesRefresh& refresh);

// The view of an unattended run: the steps, one a line, on `progress`.
AccountsLinkView TerminalLinkView(std::FILE* progress);

// The view of the window: the steps on the main window's status line and in its busy window,
// whose Cancel stops the download (shown only once there is something to download; an export's
// own is used as it is); questions through `ui`. `window` is the main window once it exists.
AccountsLinkView WindowLinkView(Ui& ui, ProgramState& state, frmMain* const& window);

}  // namespace tw
