/*
 * Adds and removes server accounts from the command line, and builds the factory that downloads
 * the accounts' copies before a link opens them. Adding keeps a fixed order: the address is
 * checked, the password read and handed to the secret store, and the account written to the
 * settings last. While a password is typed, TypedUnseen and the signal handler share one saved
 * terminal mode in globals, so only one TypedUnseen may be active at a time. For a link, a
 * terminal or window view supplies callbacks, which AccountsFactory turns into the context and
 * questions of LinkAccounts.
 */
#include "AccountCommands.h"

#include "frmMain.h"

#include "common/Clock.h"
#include "common/ProgramState.h"
#include "common/Ui.h"
#include "settings/Keys.h"
#include "settings/SettingsStore.h"
#include "sources/OutlookFactory.h"
#include "sources/accounts/Account.h"
#include "sources/accounts/AccountCopies.h"
#include "sources/accounts/Network.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace tw {

namespace {

void Say(std::FILE* to, const QString& text)
{
    // The text is an argument and not the format, so a percent sign in an address or a name is
    // printed as it is.
    std::fprintf(to, "%s\n", qUtf8Printable(text));
}

// The terminal's mode from before the password was typed, for a signal that ends the program on
// the way to put back: the only state a handler can reach.
int g_typedAt = -1;
termios g_typedMode{};

constexpr int kTerminalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Declared ahead because the two need each other: CatchTerminalSignals installs this handler, and
// the handler installs itself again after a stop.
void EchoOffOnSignal(int signal);

void CatchTerminalSignals()
{
    struct sigaction action {};
    action.sa_handler = EchoOffOnSignal;
    // Raised again from the handler, the signal's own action takes place at once.
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (const int signal : kTerminalSignals)
        ::sigaction(signal, &action, nullptr);
}

void DefaultTerminalSignals()
{
    for (const int signal : kTerminalSignals)
        std::signal(signal, SIG_DFL);
}

termios WithoutEcho(termios mode)
{
    // ECHONL goes too, or the line break would still show with ECHO off. Line editing (ICANON)
    // stays on, so a typing mistake can be erased before Enter.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    return mode;
}

// The terminal as it was, then the signal's own action; back from a stop, echo is off again.
void EchoOffOnSignal(int signal)
{
    ::tcsetattr(g_typedAt, TCSAFLUSH, &g_typedMode);
    // Without this the raise below would enter this handler again instead of ending or stopping
    // the program.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
    // Reached once the raise returns, as after a SIGTSTP when the program is continued; the
    // default action of the other four ends it.
    const termios quiet = WithoutEcho(g_typedMode);
    ::tcsetattr(g_typedAt, TCSAFLUSH, &quiet);
    CatchTerminalSignals();
}

}  // namespace

TypedUnseen::TypedUnseen(int fd)
{
    termios mode{};
    // A pipe or a file leaves fd_ at -1: Active() is false and the destructor has nothing to undo.
    if (!::isatty(fd) || ::tcgetattr(fd, &mode) != 0)
        return;
    // The mode is saved before the handlers are installed, and they are installed before echo goes
    // off. In any other order a signal could find no mode to put back, or leave the terminal
    // silent.
    g_typedAt = fd;
    g_typedMode = mode;
    CatchTerminalSignals();
    const termios quiet = WithoutEcho(mode);
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
        // The destructor skips an inactive object, so the handlers have to be withdrawn here.
        DefaultTerminalSignals();
        return;
    }
    fd_ = fd;
}

TypedUnseen::~TypedUnseen()
{
    if (fd_ < 0)
        return;
    ::tcsetattr(fd_, TCSAFLUSH, &g_typedMode);
    // Only after the mode is back, so a signal in between still finds a handler that restores it;
    // g_typedAt is cleared last, when no handler can use it.
    DefaultTerminalSignals();
    g_typedAt = -1;
}

namespace {

// One line, without its line break; a password may hold any other character. Typed at a
// terminal, it is not shown, and the line break the terminal did not show is written after it.
QString ReadPasswordLine(std::FILE* input, std::FILE* errors)
{
    // Declared first and so destroyed last: echo returns only after the whole line has been read.
    const TypedUnseen unseen(::fileno(input));
    if (unseen.Active()) {
        std::fputs("Password: ", errors);
        // The prompt ends in no line break, so a buffered stream could hold it back while the
        // program already waits for input.
        std::fflush(errors);
    }
    QByteArray bytes;
    // The int keeps EOF apart from the byte 0xFF. Bytes are collected and decoded together because
    // one UTF-8 character can span several of them.
    for (int c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input))
        bytes += static_cast<char>(c);
    // Input with CR LF line ends: "secret\r\n" gives "secret". One CR at most is taken off.
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    QString password = QString::fromUtf8(bytes);
    bytes.fill('\0');
    if (unseen.Active())
        std::fputc('\n', errors);
    return password;
}

}  // namespace

int AddAccountCommand(SettingsStore& store, const QString& url, std::FILE* passwordInput, std::FILE* errors)
{
    QString why;
    const std::optional<QUrl> address = accounts::ParseAccountUrl(url, why);
    if (!address) {
        Say(errors, QStringLiteral("tidewell: ") + why);
        return 1;
    }
    const QList<accounts::Account> existing = accounts::ReadAccounts(store);
    const accounts::Account account = accounts::WithUrl(existing, *address);
    // Another server of the same kind for the account is refused before any password is read.
    if (const QList<QUrl> moved = accounts::MovedAddresses(existing, account); !moved.isEmpty()) {
        // Only the first conflicting address is named. This case returns 2, the other failures 1.
        Say(errors,
            QStringLiteral("tidewell: ") + accounts::MovedAddressText(account, moved.first())
                + QStringLiteral(" Remove the account first (--remove-account %1) to move it.").arg(account.name));
        return 2;
    }
    QString password = ReadPasswordLine(passwordInput, errors);
    // End of input and an empty first line both arrive here as an empty string.
    if (password.isEmpty()) {
        Say(errors, QStringLiteral("tidewell: no password was given on standard input"));
        return 1;
    }
    QString noNetwork;
    const accounts::AccountsNetwork* network = accounts::Network(noNetwork);
    // A missing network becomes a Failed result carrying its reason, so the branch below reports
    // both kinds of failure.
    const accounts::SecretResult secret =
        network ? network->writePassword(account.name, password)
                : accounts::SecretResult{accounts::SecretResult::Status::Failed, {}, noNetwork};
    password.fill(u'\0');
    if (secret.status != accounts::SecretResult::Status::Ok) {
        Say(errors, QStringLiteral("tidewell: ")
                        + (secret.status == accounts::SecretResult::Status::NoStore
                               ? accounts::NoSecretStoreText(secret.why)
                               : QStringLiteral("The password could not be kept: ") + secret.why));
        return 1;
    }
    // Written after the password was kept, so a failure of the secret store adds no account to the
    // settings.
    if (!accounts::WriteAccount(store, account)) {
        Say(errors, QStringLiteral("tidewell: the account %1 could not be written to the settings file %2")
                        .arg(account.name, store.Path()));
        return 1;
    }
    // toDisplayString leaves out a password that was part of the address.
    Say(errors, QStringLiteral("Added %1 to the account %2; its folders are downloaded at the next link.")
                    .arg(address->toDisplayString(), account.name));
    return 0;
}

int RemoveAccountCommand(SettingsStore& store, const QString& name, std::FILE* errors)
{
    const std::optional<accounts::Account> account = accounts::FindAccount(store, name);
    if (!account) {
        Say(errors, QStringLiteral("tidewell: No account named '%1'.").arg(name));
        return 1;
    }
    QString why;
    const bool removed = accounts::RemoveAccount(store, *account, accounts::AccountsRoot(), why);
    // The reason is printed whether or not the removal succeeded, so both messages can appear; the
    // exit status follows `removed` alone.
    if (!why.isEmpty())
        Say(errors, QStringLiteral("tidewell: ") + why);
    if (removed)
        Say(errors, QStringLiteral("Removed the account %1 and its offline copy.").arg(account->name));
    return removed ? 0 : 1;
}

AccountsLinkView TerminalLinkView(std::FILE* progress)
{
    // `ask`, `cancelled` and `finished` stay empty: nobody can answer or cancel, and there is no
    // window to close. The stream must outlive the view.
    AccountsLinkView view;
    view.progress = [progress](const QString& text) {
        Say(progress, text);
    };
    return view;
}

AccountsLinkView WindowLinkView(Ui& ui, ProgramState& state, frmMain* const& window)
{
    // Whose busy window the download's steps are in: none yet, the download's own, or that of
    // the export the link is part of. Shared by the view's functions, which are copied with it.
    enum class Busy { None, Own, Export };
    auto busy = std::make_shared<Busy>(Busy::None);
    AccountsLinkView view;
    view.ask = &ui;
    // `window` is captured as a reference to the caller's pointer, so a window created after the
    // view is found. That pointer, `ui` and `state` must outlive the view.
    view.progress = [busy, &state, &window](const QString& text) {
        if (!window)
            return;
        // The first step decides who owns the busy window, and later steps keep that choice. A
        // link with nothing to report opens none.
        if (*busy == Busy::None) {
            *busy = state.ExportActive ? Busy::Export : Busy::Own;
            if (*busy == Busy::Own) {
                state.ExportActive = true;  // the busy window's Cancel clears it
                window->ShowBusy();
            }
        }
        window->ShowStatus(text);
    };
    view.cancelled = [busy, &state] {
        // A cleared ExportActive means Cancel only after a step was shown; before that it just
        // means that no export runs.
        return *busy != Busy::None && !state.ExportActive;
    };
    view.finished = [busy, &state, &window] {
        // With Busy::Export the flag and the window belong to the export, which goes on after the
        // link.
        if (*busy == Busy::Own) {
            state.ExportActive = false;
            if (window)
                window->CloseBusy();
        }
        *busy = Busy::None;
    };
    return view;
}

ApplicationFactory AccountsFactory(SettingsStore& store, const Clock& clock, AccountsLinkView view,
                                   accounts::CopiesRefresh& refresh)
{
    // The view is copied into the factory, while the store, the clock and `refresh` are references
    // that must live as long as it does.
    return [&store, &clock, view, &refresh] {
        accounts::SyncContext context;
        if (view.progress)
            context.progress = [progress = view.progress](const QString& text, double) {
                progress(text);
            };
        context.cancelled = view.cancelled;
        accounts::LinkQuestions questions;
        if (Ui* ui = view.ask) {
            questions.password = [ui](const accounts::Account& account, const QString& why) {
                return ui->PasswordBox(
                    QStringLiteral("The password of %1 (it is used for this link only: %2):").arg(account.name, why),
                    QStringLiteral("Server account"));
            };
            questions.acceptCertificate = [ui](const accounts::RefusedCertificate& refused) {
                return ui->MsgBox(refused.why
                                      + QStringLiteral(
                                            "\n\nTrust this certificate for the account %1 from now on? "
                                            "Only do so when its SHA-256 fingerprint is the one your provider gives.")
                                            .arg(refused.account),
                                  MsgButtons::YesNo, MsgIcon::Exclamation, QStringLiteral("Server account"))
                       == MsgAnswer::Yes;
            };
        }
        // A destructor, so that `finished` runs on an exception as well as on a return, and only
        // after the application has been created.
        struct Finish {
            const std::function<void()>& finished;
            ~Finish()
            {
                if (finished)
                    finished();
            }
        } finish{view.finished};
        // The copies are brought up to date first, because the call below opens the directories
        // this one returns.
        const accounts::LinkedAccounts linked =
            accounts::LinkAccounts(store, accounts::AccountsRoot(), clock.Now().date(), context, questions, &refresh);
        return outlook::CreateOutlookApplication(keys::ReadKey(store, keys::SectionSettings, keys::Stores),
                                                 linked.copyDirs, linked.warnings, linked.leftOut);
    };
}

}  // namespace tw
