/*
 * Lets the user describe an account, try it against its servers and store it, and serves the
 * account list to the settings dialog. Test and Add both build the account afresh with
 * FieldsAccount, so the fields and the pins accepted so far are what passes from one to the other.
 * Test may fill in empty server fields and collect pins but stores no account; Add writes the
 * account first and the password second. Both reach the servers and the secret store through the
 * AccountsNetwork that Network returns, and both handle there being none.
 */
#include "sources/accounts/frmAccount.h"

#include "common/Named.h"
#include "common/Ui.h"
#include "settings/SettingsStore.h"
#include "sources/accounts/AccountCopies.h"
#include "sources/accounts/Network.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw::accounts {

namespace {

// How long Test waits for one answer: the user is watching.
constexpr int kTestSeconds = 10;

// The address with the user name in it: "imaps://mail.example.org" for the user "ann" is
// "imaps://ann@mail.example.org"; one that names a user keeps it.
QString WithUser(const QString& address, const QString& user)
{
    const QString text = address.trimmed();
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme < 0 || text.isEmpty())
        return text;
    const QString authority = text.mid(scheme + 3).section(u'/', 0, 0);
    if (authority.contains(u'@'))
        return text;
    return text.left(scheme + 3) + user + u'@' + text.mid(scheme + 3);
}

}  // namespace

frmAccount::frmAccount(SettingsStore& store, Ui& ui, QWidget* owner) : QDialog(owner), store_(store), ui_(ui)
{
    setObjectName(QStringLiteral("frmAccount"));
    setWindowTitle(QStringLiteral("Add account"));
    txtEmail = Named(new QLineEdit(this), "txtEmail");
    txtUser = Named(new QLineEdit(this), "txtUser");
    txtPassword = Named(new QLineEdit(this), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    txtImap = Named(new QLineEdit(this), "txtImap");
    txtImap->setPlaceholderText(QStringLiteral("imaps://mail.example.org (empty: found by Test)"));
    txtDav = Named(new QLineEdit(this), "txtDav");
    txtDav->setPlaceholderText(QStringLiteral("https://dav.example.org/ (empty: found by Test)"));
    for (QLineEdit* field : {txtEmail, txtUser, txtPassword, txtImap, txtDav})
        field->setMinimumWidth(340);
    cmdTest = Named(new QPushButton(QStringLiteral("Test"), this), "cmdTest");
    lblFound = Named(new QLabel(this), "lblFound");
    lblFound->setWordWrap(true);
    // The label may show texts that came from a server; as plain text, markup in them is not
    // interpreted.
    lblFound->setTextFormat(Qt::PlainText);
    cmdAdd = Named(new QPushButton(QStringLiteral("Add"), this), "cmdAdd");
    cmdCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "cmdCancel");
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // Test or Cancel; with this, Enter in a field means Add.
    cmdTest->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    cmdAdd->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("E-mail address:"), txtEmail);
    form->addRow(QStringLiteral("User name:"), txtUser);
    form->addRow(QStringLiteral("Password:"), txtPassword);
    form->addRow(QStringLiteral("Mail server (IMAP):"), txtImap);
    form->addRow(QStringLiteral("Calendars and contacts (CalDAV, CardDAV):"), txtDav);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdTest);
    buttons->addStretch(1);
    buttons->addWidget(cmdAdd);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblFound);
    layout->addLayout(buttons);

    connect(cmdTest, &QPushButton::clicked, this, &frmAccount::cmdTest_Click);
    connect(cmdAdd, &QPushButton::clicked, this, &frmAccount::cmdAdd_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString frmAccount::User() const
{
    const QString user = txtUser->text().trimmed();
    return user.isEmpty() ? txtEmail->text().trimmed() : user;
}

std::optional<Account> frmAccount::FieldsAccount(QString& why) const
{
    std::optional<Account> account;
    for (const QLineEdit* field : {txtImap, txtDav}) {
        if (field->text().trimmed().isEmpty())
            continue;
        const std::optional<QUrl> url = ParseAccountUrl(WithUser(field->text(), User()), why);
        if (!url)
            return std::nullopt;
        // The account made from the mail address is appended to the stored ones handed to WithUrl
        // for the calendar address, so the second step can see the first though nothing is saved
        // yet.
        account = WithUrl(ReadAccounts(store_) << (account ? QList<Account>{*account} : QList<Account>{}), *url);
    }
    if (!account) {
        why = QStringLiteral(
            "Give the mail server or the calendar and contacts server, or an e-mail address to find them from.");
        return std::nullopt;
    }
    // Pins accepted during a Test live in the dialog, not in the fields; without this line an
    // account added after a Test would be stored without them.
    account->pins << pins_;
    return account;
}

void frmAccount::cmdTest_Click()
{
    QString noNetwork;
    const AccountsNetwork* network = Network(noNetwork);
    if (!network) {
        lblFound->setText(noNetwork);
        return;
    }
    QStringList found;
    // Discovery runs only if a server field is empty and fills only empty ones, so a typed address
    // stays. It comes before FieldsAccount because that reads the addresses back from the fields,
    // where they also remain for Add.
    if (txtImap->text().trimmed().isEmpty() || txtDav->text().trimmed().isEmpty()) {
        const Discovered discovered = network->discoverServers(txtEmail->text(), User(), kTestSeconds);
        found << discovered.notes;
        if (txtImap->text().trimmed().isEmpty() && !discovered.imap.isEmpty())
            txtImap->setText(discovered.imap.toDisplayString());
        if (txtDav->text().trimmed().isEmpty() && !discovered.dav.isEmpty())
            txtDav->setText(discovered.dav.toDisplayString());
    }
    QString why;
    std::optional<Account> account = FieldsAccount(why);
    if (!account) {
        lblFound->setText((found << why).join(u'\n'));
        return;
    }
    SyncContext context;
    // With kTestSeconds at 10, the limits are 10 seconds of silence and 30 seconds for one
    // request. No cancel callback is set, so Cancelled() stays false during a Test.
    context.limits.timeoutSeconds = kTestSeconds;
    context.limits.jobSeconds = 3 * kTestSeconds;
    const QString password = txtPassword->text();
    if (!account->imap.isEmpty()) {
        int folders = 0;
        SyncOutcome outcome = network->testImap(*account, password, context, folders);
        // Accepting the certificate adds its pin to this account, so the second attempt carries
        // it. There is one retry; a further refusal is shown as the result.
        if (PinRefusedCertificate(outcome, *account))
            outcome = network->testImap(*account, password, context, folders);
        found << (outcome.Ok() ? QStringLiteral("Mail (%1): signed in, %2 folders.")
                                     .arg(account->imap.toDisplayString())
                                     .arg(folders)
                               : QStringLiteral("Mail: ") + outcome.why);
    }
    if (!account->dav.isEmpty()) {
        int collections = 0;
        SyncOutcome outcome = network->testDav(*account, password, context, collections);
        if (PinRefusedCertificate(outcome, *account))
            outcome = network->testDav(*account, password, context, collections);
        found << (outcome.Ok()
                      ? QStringLiteral("Calendars and contacts (%1): signed in, %2 calendars and address books.")
                            .arg(account->dav.toDisplayString())
                            .arg(collections)
                      : QStringLiteral("Calendars and contacts: ") + outcome.why);
    }
    lblFound->setText(found.join(u'\n'));
}

bool frmAccount::PinRefusedCertificate(const SyncOutcome& outcome, Account& account)
{
    if (outcome.failure != SyncOutcome::Failure::Certificate
        || ui_.MsgBox(outcome.why
                          + QStringLiteral("\n\nTrust this certificate for this account? Only do so when its "
                                           "SHA-256 fingerprint is the one your provider gives."),
                      MsgButtons::YesNo, MsgIcon::Exclamation, QStringLiteral("Add account"))
               != MsgAnswer::Yes)
        return false;
    // The pin goes to two places: into pins_ for accounts FieldsAccount builds later, such as the
    // one Add stores, and into the account at hand for the immediate retry.
    pins_ << PinEntry(outcome.pinKey, outcome.certificate);
    account.pins << pins_.last();
    return true;
}

bool frmAccount::ReplaceMovedAddresses(const Account& account)
{
    // One No ends the questions and the whole Add, before anything has been written; with no moved
    // address there is no question.
    for (const QUrl& before : MovedAddresses(ReadAccounts(store_), account))
        if (ui_.MsgBox(MovedAddressText(account, before) + QStringLiteral("\n\nReplace it?"), MsgButtons::YesNo,
                       MsgIcon::Question, QStringLiteral("Add account"))
            != MsgAnswer::Yes)
            return false;
    return true;
}

void frmAccount::cmdAdd_Click()
{
    QString why;
    const std::optional<Account> account = FieldsAccount(why);
    if (!account) {
        ui_.MsgBox(why, MsgButtons::OK, MsgIcon::Exclamation, QStringLiteral("Add account"));
        return;
    }
    if (!ReplaceMovedAddresses(*account))
        return;
    // Comes before the password, so that a failed write ends here without touching the secret
    // store and leaves the dialog open.
    if (!WriteAccount(store_, *account)) {
        ui_.MsgBox(QStringLiteral("The account could not be written to the settings file %1.").arg(store_.Path()),
                   MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Add account"));
        return;
    }
    QString noNetwork;
    const AccountsNetwork* network = Network(noNetwork);
    // Without network support a Failed result is made up with the reason, so both cases share the
    // message below. A password that cannot be kept does not undo the account: the dialog still
    // closes as accepted.
    const SecretResult secret = network ? network->writePassword(account->name, txtPassword->text())
                                        : SecretResult{SecretResult::Status::Failed, {}, noNetwork};
    if (secret.status != SecretResult::Status::Ok)
        ui_.MsgBox(QStringLiteral("The password is not kept (%1); Tidewell asks for it at each link.").arg(secret.why),
                   MsgButtons::OK, MsgIcon::Information, QStringLiteral("Add account"));
    txtPassword->clear();
    accept();
}

QStringList SettingsAccounts::AccountNames() const
{
    QStringList names;
    for (const Account& account : ReadAccounts(store_))
        names << account.name;
    return names;
}

bool SettingsAccounts::AddAccount(QWidget* owner)
{
    frmAccount dialog(store_, ui_, owner);
    // exec() blocks until the dialog closes; Accepted comes from the end of cmdAdd_Click, so
    // Cancel gives false.
    return dialog.exec() == QDialog::Accepted;
}

bool SettingsAccounts::RemoveAccount(const QString& name, QString& why)
{
    const std::optional<Account> account = FindAccount(store_, name);
    if (!account) {
        why = QStringLiteral("There is no account %1.").arg(name);
        return false;
    }
    // The qualified name is needed: plain RemoveAccount would find this member function and not
    // the one of the namespace.
    return accounts::RemoveAccount(store_, *account, AccountsRoot(), why);
}

}  // namespace tw::accounts
