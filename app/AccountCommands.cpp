#include "AccountCommands.h"

#include "common/Clock.h"
#include "common/Ui.h"
#include "settings/Keys.h"
#include "settings/SettingsStore.h"
#include "sources/OutlookFactory.h"
#include "sources/accounts/Account.h"
#include "sources/accounts/AccountCopies.h"
#include "sources/accounts/Network.h"

#include <QPointer>
#include <QProgressDialog>

#include <cstring>
#include <memory>

namespace tw {

namespace {

void Say(std::FILE* to, const QString& text)
{
    std::fprintf(to, "%s\n", qUtf8Printable(text));
}

// One line, without its line break; a password may hold any other character.
QString ReadPasswordLine(std::FILE* input)
{
    QByteArray bytes;
    for (int c = std::fgetc(input); c != EOF && c != '\n'; c = std::fgetc(input))
        bytes += static_cast<char>(c);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    QString password = QString::fromUtf8(bytes);
    bytes.fill('\0');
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
    QString password = ReadPasswordLine(passwordInput);
    if (password.isEmpty()) {
        Say(errors, QStringLiteral("tidewell: no password was given on standard input"));
        return 1;
    }
    const accounts::Account account = accounts::WithUrl(accounts::ReadAccounts(store), *address);
    QString noNetwork;
    const accounts::AccountsNetwork* network = accounts::Network(noNetwork);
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
    if (!accounts::WriteAccount(store, account)) {
        Say(errors, QStringLiteral("tidewell: the account %1 could not be written to the settings file %2")
                        .arg(account.name, store.Path()));
        return 1;
    }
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
    if (!why.isEmpty())
        Say(errors, QStringLiteral("tidewell: ") + why);
    if (removed)
        Say(errors, QStringLiteral("Removed the account %1 and its offline copy.").arg(account->name));
    return removed ? 0 : 1;
}

AccountsLinkView TerminalLinkView(std::FILE* progress)
{
    AccountsLinkView view;
    view.progress = [progress](const QString& text) {
        Say(progress, text);
    };
    return view;
}

AccountsLinkView WindowLinkView(Ui& ui, QWidget* owner)
{
    // Shared by the view's functions, which are copied with it.
    auto progress = std::make_shared<QPointer<QProgressDialog>>();
    AccountsLinkView view;
    view.ask = &ui;
    view.progress = [progress, owner, &ui](const QString& text) {
        if (!*progress) {
            *progress = new QProgressDialog(QStringLiteral("Downloading the accounts..."), QStringLiteral("Cancel"), 0,
                                            0, owner);
            (*progress)->setObjectName(QStringLiteral("frmAccountsProgress"));
            (*progress)->setWindowTitle(QStringLiteral("Server accounts"));
            (*progress)->setWindowModality(Qt::WindowModal);
            (*progress)->setMinimumDuration(0);
            (*progress)->show();
        }
        (*progress)->setLabelText(text);
        ui.DoEvents();
    };
    view.cancelled = [progress] {
        return *progress && (*progress)->wasCanceled();
    };
    view.finished = [progress] {
        delete progress->data();
    };
    return view;
}

ApplicationFactory AccountsFactory(SettingsStore& store, const Clock& clock, AccountsLinkView view)
{
    return [&store, &clock, view] {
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
        struct Finish {
            const std::function<void()>& finished;
            ~Finish()
            {
                if (finished)
                    finished();
            }
        } finish{view.finished};
        const accounts::LinkedAccounts linked =
            accounts::LinkAccounts(store, accounts::AccountsRoot(), clock.Now().date(), context, questions);
        return outlook::CreateOutlookApplication(keys::ReadKey(store, keys::SectionSettings, keys::Stores),
                                                 linked.copyDirs, linked.warnings);
    };
}

}  // namespace tw
