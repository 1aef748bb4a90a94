// Accounts against real servers on 127.0.0.1: the built program adds them, links them, lists
// and exports their folders; the download is checked for what changes on the server, a wrong
// password, a server that stops, self-signed certificates and a server that names its folders
// to get out of the account's folder.

#include "Servers.h"
#include "tests/e2e/ProgramRun.h"

#include "app/AccountCommands.h"
#include "app/frmMain.h"
#include "records/modExportBin.h"

#include "outlook/Outlook.h"
#include "settings/SettingsStore.h"
#include "sources/accounts/Account.h"
#include "sources/accounts/AccountCopies.h"
#include "sources/accounts/DavSync.h"
#include "sources/accounts/ImapSync.h"
#include "sources/accounts/PinnedTunnel.h"
#include "sources/accounts/Secrets.h"
#include "sources/accounts/Tls.h"
#include "sources/accounts/frmAccount.h"
#include "support/ScriptedUi.h"

#include <KIMAP/AppendJob>
#include <KIMAP/LoginJob>
#include <KIMAP/Session>

#include <QAction>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace tw;
using namespace tw::test;
using tw::test::ScriptedUi;

namespace {

// The lines end in a bare newline, so a caller that speaks IMAP itself has to turn them into CR
// LF, as onlyThePeriodIsDownloaded does. The Message-ID is the subject in hex, so "Kept" gives
// 4b657074: two mails differ in their id as soon as their subjects differ, and the same subject
// gives the same bytes again, which endlessLiteralIsCutAtTheBound compares.
QByteArray Mail(const QByteArray& subject, const QByteArray& date = "Mon, 04 Jan 2027 10:00:00 +0000")
{
    return "From: Bob <bob@example.test>\nTo: alice@example.test\nSubject: " + subject + "\nDate: " + date
           + "\nMessage-ID: <" + subject.toHex() + "@example.test>\n\n" + subject + " body.\n";
}

// An event of one hour, from 10:00 to 11:00 UTC on a fixed day. DTSTAMP is fixed too, so equal
// arguments give equal bytes; a test can write an event to disk and later compare the file with a
// second call.
QByteArray Event(const QByteArray& uid, const QByteArray& summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tests//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
           + "\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:20270104T100000Z\r\nDTEND:20270104T110000Z\r\nSUMMARY:" + summary
           + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// One request to Radicale as the account's user; the status code, or 0 when none came.
int Dav(const Servers& servers, const QByteArray& verb, const QString& path, const QByteArray& body = {},
        const QByteArray& type = "text/calendar")
{
    QNetworkAccessManager manager;
    // The first arg fills %1 with the port; the call with two strings then fills %2 and %3 in one
    // pass, so a percent sign within the user name is not taken for another placeholder.
    QUrl url(QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(servers.davPort).arg(servers.user, path));
    QNetworkRequest request(url);
    // Credentials go out with the first request, so the answer is the verb's own status and not a
    // 401 that asks for them.
    request.setRawHeader("Authorization", "Basic " + (servers.user + u':' + servers.password).toUtf8().toBase64());
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 10 seconds if no answer came. The reply then has no status attribute,
    // and toInt() of an invalid variant gives the 0 this function promises.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The loop has returned, so no signal of the reply is being delivered and it can be deleted
    // directly. Deleting one that timed out also ends its request.
    delete reply;
    return status;
}

// An HTTPS server that answers each request with the Host it was sent, and the length and
// digest of its body: what a server behind the tunnel is given.
class EchoServer : public QTcpServer {
public:
    // Reads the key and certificate once; every connection uses the same pair. QSslKey reads the
    // open file in its constructor, so keyFile may go out of scope afterwards.
    EchoServer(const QString& certificate, const QString& key)
    {
        QFile keyFile(key);
        keyFile.open(QIODevice::ReadOnly);
        key_ = QSslKey(&keyFile, QSsl::Rsa);
        // value(0) gives a null certificate where the file holds none, where first() on an empty
        // list would not be allowed.
        certificate_ = QSslCertificate::fromPath(certificate).value(0);
    }

protected:
    // Takes the place of QTcpServer's own handling so that the connection becomes a QSslSocket.
    // Nothing is queued as a pending connection: the handlers set up here answer the client
    // without further calls, and the connection stays open for more requests until the client
    // closes it.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate_);
        socket->setPrivateKey(key_);
        // The bytes received and not yet answered, kept between two readyRead signals. The buffer
        // is on the heap because this function returns long before the connection ends; the
        // socket's destroyed signal frees it.
        auto* in = new QByteArray;
        connect(socket, &QObject::destroyed, [in] { delete in; });
        // deleteLater and not delete: the socket is still emitting the signal when this runs.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, socket, [socket, in] {
            *in += socket->readAll();
            // One read can bring half a request or several at once. The loop answers each complete
            // one and leaves the rest in the buffer for the next readyRead.
            for (;;) {
                const qsizetype end = in->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = in->left(end);
                QByteArray host;
                qsizetype length = 0;
                // Splitting at the newline leaves a CR at the end of each line, which trimmed()
                // takes off with the blank after the colon. The offsets 5 and 15 are the lengths
                // of "host:" and "content-length:"; a request without a length keeps 0 and counts
                // as having no body.
                for (const QByteArray& line : head.split('\n')) {
                    if (line.toLower().startsWith("host:"))
                        host = line.mid(5).trimmed();
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toInt();
                }
                // The 4 is the blank line that ends the head. A head of 100 bytes with a body of
                // 11 needs 115 bytes in the buffer; with fewer, the request is left whole until
                // more arrives.
                if (in->size() < end + 4 + length)
                    return;
                // The body is copied out before the request is removed from the buffer, since the
                // removal moves the bytes behind it to the front.
                const QByteArray body = in->mid(end + 4, length);
                in->remove(0, end + 4 + length);
                // A digest in place of the body keeps the answer short even for a body of several
                // megabytes, yet shows a single changed or lost byte.
                // tunnelSendsRequestsOnWithTheServersHost builds the same three words to compare.
                const QByteArray answer = host + ' ' + QByteArray::number(body.size()) + ' '
                                          + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(answer.size()) + "\r\n\r\n"
                              + answer);
            }
        });
        // Comes last: the handshake needs the descriptor, the certificate and the key, and the
        // handlers have to be connected before the first decrypted bytes arrive.
        socket->startServerEncryption();
    }

private:
    QSslKey key_;
    QSslCertificate certificate_;
};

// Start of the folder paths as a profile and --list write them: host, then account name. The name
// is spelled out here, so it has to equal servers_.user, or the lines looked for in the list are
// not found.
const QString kStore = QStringLiteral("\\127.0.0.1\\alice@example.test");

// A download against a server whose answer never ends: it may wait little, and an answer is cut
// off at 8 MB.
accounts::SyncContext EndlessAnswerContext()
{
    accounts::SyncContext context;
    context.limits.timeoutSeconds = 5;
    context.limits.jobSeconds = 20;
    // 8 * 1024 * 1024 is 8388608, the number both endless-answer tests look for in the reason they
    // are given; change it here and those texts change too.
    context.limits.maxResponseBytes = 8 * 1024 * 1024;
    return context;
}

// An account of the user `name` on the server at `address` (imap:// or a DAV address).
accounts::Account AccountOn(const QString& name, const QString& address)
{
    accounts::Account account;
    account.name = name;
    QUrl url(address);
    // setUserName encodes the "@" in an account name, so it can't be mistaken for the one before
    // the host. Below, only the scheme imap sets the mail address; an address of any other scheme
    // goes into dav.
    url.setUserName(name);
    (url.scheme() == QLatin1String("imap") ? account.imap : account.dav) = url;
    return account;
}

}  // namespace

// Qt Test runs the slots in the order they are declared, and they share the servers, the stored
// password and config_. Some lean on what an earlier one left:
// wrongPasswordFailsFirstAndWarnsLater expects "Third mail" from
// serverChangesArriveAtTheNextExport, and cancelStopsTheDownloadCleanly needs the mailbox Big from
// serverStoppedMidDownloadKeepsTheCopyWhole. A test that changes a password or a certificate the
// others use puts it back.
class AccountServersTest : public QObject {
    Q_OBJECT

    Servers servers_;
    // Holds everything the tests write themselves. Each test that needs its own settings or copy
    // takes a folder of its own below it, so one test's copy can't help another; all of it is
    // removed with this object.
    QTemporaryDir work_;
    // The environment of a normal run, filled in initTestCase and left alone afterwards. A test
    // that needs another value changes a copy and passes that to Tidewell.
    QProcessEnvironment env_;
    // Settings of the account that addsLinksListsAndExports adds and later tests go on using.
    QString config_;
    // Where the profile Mail in config_ writes its export; Dump reads Mail.twf from here unless it
    // is given a file.
    QString out_;

    // Runs the built program to its end and returns its exit code and both outputs. The wait does
    // not turn this process's event loop, so a server living in the test itself gets no signals
    // meanwhile. Without an environment, env_ is used.
    Run Tidewell(const QStringList& arguments, const QByteArray& input = {}, const QProcessEnvironment* env = nullptr)
    {
        QProcess program;
        program.setProcessEnvironment(env ? *env : env_);
        program.start(QStringLiteral(TW_TIDEWELL_BIN), arguments);
        // QProcess holds the input until the program has started. Closing the channel afterwards
        // lets that input out first and then shows the program the end of it, so a read from
        // standard input can't wait forever.
        program.write(input);
        program.closeWriteChannel();
        Run run;
        // After a minute the program is killed and waited for, so that no QProcess is destroyed
        // with a living child; the caller then gets the Run as it was constructed, without output.
        if (!program.waitForFinished(60000)) {
            program.kill();
            program.waitForFinished();
            return run;
        }
        // exitCode() means something only after a normal exit. A crash becomes -1, so it can't
        // pass for one of the statuses 0, 1 or 3 the tests expect.
        run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
        run.output = program.readAllStandardOutput();
        run.errors = program.readAllStandardError();
        return run;
    }

    // Returns what the dump tool prints about an export. A dump that fails gives little or
    // nothing, so a check that some text is absent needs one beside it for a text that is present,
    // as in serverChangesArriveAtTheNextExport.
    QByteArray Dump(const QString& file = {})
    {
        QProcess dump;
        dump.start(QStringLiteral(TW_TWFDUMP), {file.isEmpty() ? out_ + QStringLiteral("/Mail.twf") : file});
        dump.waitForFinished(30000);
        return dump.readAllStandardOutput();
    }

    using ProfileFolders = QList<std::pair<QString, const char*>>;

    // Builds the settings rows of one profile, each as section|key|value. There are four rows for
    // the profile and two for each folder, one that checks it and one that gives its item type, so
    // the four default folders make twelve rows. A folder "Work" becomes kStore\Work|True and
    // kStore\Work_ITEMTYPE|MAIL.
    QStringList ProfileRows(const QString& profile, const QString& out,
                            const ProfileFolders& folders = {{QStringLiteral("INBOX"), "MAIL"},
                                                             {QStringLiteral("Work"), "MAIL"},
                                                             {QStringLiteral("Calendar"), "APPOINTMENT"},
                                                             {QStringLiteral("Contacts"), "CONTACT"}})
    {
        const QString section = QStringLiteral("Profile_") + profile;
        // SyncPath ends with a slash and OutputName has no extension; the export then lies at
        // out/Mail.twf, where Dump and the tests look for it.
        QStringList rows{QStringLiteral("Profiles|%1|").arg(profile), section + QStringLiteral("|CheckDate|0"),
                         section + QStringLiteral("|SyncPath|") + out + u'/',
                         section + QStringLiteral("|OutputName|Mail")};
        for (const auto& [folder, type] : folders) {
            rows << section + u'|' + kStore + u'\\' + folder + QStringLiteral("|True")
                 << section + u'|' + kStore + u'\\' + folder + QStringLiteral("_ITEMTYPE|") + QLatin1String(type);
        }
        return rows;
    }

private slots:
    // Qt Test calls this before the other slots. A skip or failure here keeps them all from
    // running, which is right, since none can work without the servers and the content put on them
    // below.
    void initTestCase()
    {
        QString why;
        bool missing = false;
        // Start tells by its second argument why it failed: something it needs is missing on this
        // machine, which skips the tests, or anything else, which fails them.
        if (!servers_.Start(why, missing)) {
            if (missing)
                QSKIP(qPrintable(why));
            QFAIL(qPrintable(why));
        }
        config_ = work_.path() + QStringLiteral("/config");
        out_ = work_.path() + QStringLiteral("/out");
        QDir().mkpath(config_);
        QDir().mkpath(out_);
        env_ = Unattended(config_);
        env_.insert(QStringLiteral("TIDEWELL_STORES"), QString());
        servers_.SetEnvironment(env_);
        // The profile names its folders before any account exists. The account comes with the
        // first test's --add-account into the same settings.
        QVERIFY(WriteProfileRows(config_ + QStringLiteral("/settings.db"), ProfileRows(QStringLiteral("Mail"), out_)));

        // The order matters: in a fresh INBOX these two mails get UIDs 1 and 2. The first test
        // counts two mails here, and the next one flags UID 1 and expunges UID 2.
        QVERIFY(servers_.Deliver(QStringLiteral("INBOX"), Mail("First mail")));
        QVERIFY(servers_.Deliver(QStringLiteral("INBOX"), Mail("Second mail")));
        QVERIFY(servers_.Mailbox(QStringLiteral("Work")));
        QVERIFY(servers_.Deliver(QStringLiteral("Work"), Mail("Work mail")));
        // The collection has to exist before anything can be put in it. Its display name is what
        // the folder is called in the list and in ProfileRows, not the "calendar" of its path.
        QCOMPARE(Dav(servers_, "MKCALENDAR", QStringLiteral("calendar/"),
                     "<?xml version=\"1.0\"?><C:mkcalendar xmlns:D=\"DAV:\" "
                     "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop>"
                     "<D:displayname>Calendar</D:displayname></D:prop></D:set></C:mkcalendar>",
                     "application/xml"),
                 201);
        // A plain MKCOL would make an ordinary collection; the resourcetype in the body makes it
        // an address book, which the list then shows as a folder of type contact.
        QCOMPARE(Dav(servers_, "MKCOL", QStringLiteral("contacts/"),
                     "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" "
                     "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
                     "<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype><D:displayname>Contacts</"
                     "D:displayname>"
                     "</D:prop></D:set></D:mkcol>",
                     "application/xml"),
                 201);
        // The two resource names are used again: the next test overwrites standup.ics and deletes
        // review.ics.
        QCOMPARE(Dav(servers_, "PUT", QStringLiteral("calendar/standup.ics"), Event("standup", "Standup")), 201);
        QCOMPARE(Dav(servers_, "PUT", QStringLiteral("calendar/review.ics"), Event("review", "Review")), 201);
        QCOMPARE(Dav(servers_, "PUT", QStringLiteral("contacts/carol.vcf"),
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:carol\r\nFN:Carol "
                     "Jones\r\nN:Jones;Carol;;;\r\nEMAIL:carol@example.test\r\nEND:VCARD\r\n",
                     "text/vcard"),
                 201);
    }

    // The first test adds the account; those after it use it.
    void addsLinksListsAndExports()
    {
        // The password goes through standard input as one line, so it appears in no argument list.
        const QByteArray secret = servers_.password.toUtf8() + '\n';
        // The mail and calendar addresses are added in two runs for one user. The second has to
        // complete the account and not replace it: the list below shows mail, calendar and
        // contacts under the same store.
        Run added =
            Tidewell({QStringLiteral("--add-account"), servers_.ImapUrl(), QStringLiteral("--password-stdin")}, secret);
        QVERIFY2(added.exitCode == 0, added.errors.constData());
        added =
            Tidewell({QStringLiteral("--add-account"), servers_.DavUrl(), QStringLiteral("--password-stdin")}, secret);
        QVERIFY2(added.exitCode == 0, added.errors.constData());
        // The password is the secret store's alone.
        for (const QString& name : QDir(config_).entryList(QDir::Files)) {
            // Reads every file in the settings folder, whatever its name, so a password written to
            // some new file there is found as well.
            QFile file(config_ + u'/' + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(servers_.password.toUtf8()), qPrintable(name));
        }
        QVERIFY(!added.errors.contains(servers_.password.toUtf8()));

        const Run list = Tidewell({QStringLiteral("--list")});
        QVERIFY2(list.exitCode == 0, list.errors.constData());
        // The copy is the user's alone.
        const QString accounts = servers_.DataHome() + QStringLiteral("/tidewell/accounts");
        // The mask picks the group's and others' right to list the folder and others' right to
        // enter it; nothing may be left of it. A folder with mode 0700 gives the empty set, one
        // with 0755 keeps all three bits and fails.
        for (const QString& dir : {accounts, accounts + QStringLiteral("/alice@example.test")})
            QCOMPARE(QFileInfo(dir).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                     QFileDevice::Permissions());
        const QString lines = QString::fromUtf8(list.output);
        // A line is the type, the number of items and the folder path, with tabs between. The
        // newline at the end of the searched text keeps a deeper folder whose path merely begins
        // the same way from matching.
        QVERIFY2(lines.contains(QStringLiteral("mail\t2\t") + kStore + QStringLiteral("\\INBOX\n")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("mail\t1\t") + kStore + QStringLiteral("\\Work\n")), qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("appointment\t2\t") + kStore + QStringLiteral("\\Calendar\n")),
                 qPrintable(lines));
        QVERIFY2(lines.contains(QStringLiteral("contact\t1\t") + kStore + QStringLiteral("\\Contacts\n")),
                 qPrintable(lines));

        const Run exported =
            Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Mail"), QStringLiteral("/close")});
        QVERIFY2(exported.exitCode == 0, exported.errors.constData());
        // One text from each item on the server, so a folder that was listed but not exported is
        // noticed.
        const QByteArray json = Dump();
        for (const char* text : {"First mail", "Second mail", "Work mail", "Standup", "Review", "Carol"})
            QVERIFY2(json.contains(text), text);
    }

    // Makes one change of each kind on the server (a mail added, flagged and expunged, an event
    // changed and deleted) and expects a single export to bring them all into the copy that the
    // first test made.
    void serverChangesArriveAtTheNextExport()
    {
        QVERIFY(servers_.Deliver(QStringLiteral("INBOX"), Mail("Third mail")));
        // Changes UID 1 only in its flag; its text stays the same. So this shows that flags of
        // mails already in the copy are brought up to date too.
        QVERIFY(servers_.Doveadm({QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), servers_.user,
                                  QStringLiteral("\\Flagged"), QStringLiteral("mailbox"), QStringLiteral("INBOX"),
                                  QStringLiteral("uid"), QStringLiteral("1")}));
        QVERIFY(
            servers_.Doveadm({QStringLiteral("expunge"), QStringLiteral("-u"), servers_.user, QStringLiteral("mailbox"),
                              QStringLiteral("INBOX"), QStringLiteral("uid"), QStringLiteral("2")}));
        // Same resource name and UID as before, so the event is replaced and not added. The server
        // answers 201 here as it does for a new one.
        QCOMPARE(Dav(servers_, "PUT", QStringLiteral("calendar/standup.ics"), Event("standup", "Standup moved")), 201);
        QCOMPARE(Dav(servers_, "DELETE", QStringLiteral("calendar/review.ics")), 200);

        const Run exported =
            Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Mail"), QStringLiteral("/close")});
        QVERIFY2(exported.exitCode == 0, exported.errors.constData());
        const QByteArray json = Dump();
        QVERIFY(json.contains("Third mail"));
        QVERIFY(!json.contains("Second mail"));
        QVERIFY(json.contains("Standup moved"));
        QVERIFY(!json.contains("Review"));
        // The flag is in the copy's file name, as a Maildir keeps it.
        const QString inbox =
            servers_.DataHome() + QStringLiteral("/tidewell/accounts/alice@example.test/imap-INBOX/cur");
        // Expunging UID 2 leaves two files, the flagged mail and the third one. A UID is not given
        // out again, so the new mail can't have taken the number 2. Sorted by name, UID 1 comes
        // first.
        const QStringList files = QDir(inbox).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 2);
        // The name begins with the UID and ends with the Maildir flags, F for flagged, as in
        // 1.<uidvalidity>.tidewell:2,F.
        QVERIFY2(files.first().startsWith(QStringLiteral("1.")) && files.first().endsWith(QStringLiteral(":2,F")),
                 qPrintable(files.first()));
    }

    // The libraries' own debug output, turned on by the user, holds no password: neither the
    // program's error output nor a log the run leaves behind.
    void debugOutputHoldsNoPassword_data()
    {
        // The first four letters of a row's tag name its home folder below: "an e" and "the ". A
        // new row has to differ from the others there, or it would find their files.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("an export") << QStringList{QStringLiteral("/export"), QStringLiteral("/profile=Mail"),
                                                  QStringLiteral("/close")};
        QTest::newRow("the list") << QStringList{QStringLiteral("--list")};
    }
    void debugOutputHoldsNoPassword()
    {
        QFETCH(QStringList, arguments);
        // A new mail, and a contact put again, give the run something to fetch from both servers,
        // so the libraries have requests to write about.
        QVERIFY(servers_.Deliver(QStringLiteral("INBOX"), Mail("Logged mail")));
        QCOMPARE(Dav(servers_, "PUT", QStringLiteral("contacts/dan.vcf"),
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:dan\r\nFN:Dan Lee\r\nN:Lee;Dan;;;\r\nEND:VCARD\r\n",
                     "text/vcard"),
                 201);
        QProcessEnvironment debug = env_;
        debug.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        const QString home =
            work_.path() + QStringLiteral("/debug-home-") + QString::fromLatin1(QTest::currentDataTag()).left(4);
        QDir().mkpath(home);
        // A home folder of the run's own: whatever log it leaves lands in an otherwise empty tree
        // that can be searched whole.
        debug.insert(QStringLiteral("HOME"), home);
        const Run run = Tidewell(arguments, {}, &debug);
        QVERIFY2(run.exitCode == 0, run.errors.right(4000).constData());
        // Debug output was on: the check below would otherwise prove nothing.
        QVERIFY2(run.errors.contains("kf.i18n: "), run.errors.left(2000).constData());
        const QByteArray password = servers_.password.toUtf8();
        // Three forms in which the password could appear: as it is, within the header of HTTP
        // basic authentication, which encodes user and password together, and percent-encoded as
        // in an address. Looking only for the plain text would miss the last two.
        const QByteArray inBase64 = (servers_.user + u':' + servers_.password).toUtf8().toBase64();
        for (const QByteArray& secret : {password, inBase64, QByteArray(QUrl::toPercentEncoding(servers_.password))}) {
            QVERIFY2(!run.errors.contains(secret), "the password is in the error output");
            QVERIFY2(!run.output.contains(secret), "the password is in the output");
        }
        // Hidden entries are included since programs tend to keep caches and logs in folders whose
        // names begin with a dot.
        QDirIterator files(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains(password), qPrintable(files.filePath()));
        }
    }

    // An unattended export downloads the accounts once: at the start-up's link, which the
    // export follows at once. The server counts the logins.
    void unattendedExportDownloadsOnce()
    {
        QVERIFY(servers_.Deliver(QStringLiteral("INBOX"), Mail("Unattended mail")));
        // Logins are counted as a difference, because the tests before this one have signed in to
        // the same server.
        const int before = servers_.ImapLogins();
        const Run exported =
            Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Mail"), QStringLiteral("/close")});
        QVERIFY2(exported.exitCode == 0, exported.errors.constData());
        QCOMPARE(servers_.ImapLogins(before + 1) - before, 1);
        QVERIFY(Dump().contains("Unattended mail"));
    }

    // The window downloads the accounts once at its start, however many links the start makes
    // (the first run's, its relink of a new profile, the start-up's), again before an export the
    // user starts later, at the menu's relink and at a relink after the account changed, not
    // at one for other data sources; the command line's export follows the start-up's link and
    // downloads nothing twice. What arrives after the start is in the user's export.
    void windowDownloadsOnceAndBeforeEachExport_data()
    {
        // The columns are the command line the window starts with, whether it starts without a
        // profile, what happens after the start, and how many downloads that makes in all, the
        // start's included. "start, then export" expects 2: one at the start and one before the
        // export.
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("downloads");
        QTest::newRow("start") << QString() << false << QString() << 1;
        QTest::newRow("first start") << QString() << true << QString() << 1;
        QTest::newRow("start with /export") << QStringLiteral("/export") << false << QString() << 1;
        QTest::newRow("start, then export") << QString() << false << QStringLiteral("export") << 2;
        QTest::newRow("start, then relink") << QString() << false << QStringLiteral("relink") << 2;
        QTest::newRow("start, then other stores") << QString() << false << QStringLiteral("stores") << 1;
        QTest::newRow("start, then the account changed") << QString() << false << QStringLiteral("account") << 2;
    }
    void windowDownloadsOnceAndBeforeEachExport()
    {
        QFETCH(QString, commandLine);
        QFETCH(bool, firstRun);
        QFETCH(QString, then);
        QFETCH(int, downloads);
        // Each row gets a folder named after its tag, with everything outside a to z turned into
        // one hyphen: "start, then export" becomes window-start-then-export. Rows thus share
        // neither settings nor copies, and a download can't be spared by what another row left.
        const QString dir = work_.path() + QStringLiteral("/window-")
                            + QString::fromLatin1(QTest::currentDataTag())
                                  .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
        QVERIFY(QDir().mkpath(dir));
        // A first run has no rows at all, so the window finds no profile and asks for one; the
        // answers it needs are queued below.
        QVERIFY(WriteProfileRows(dir + QStringLiteral("/settings.db"),
                                 firstRun ? QStringList() : ProfileRows(QStringLiteral("Mail"), dir)));
        SettingsStore store(dir + QStringLiteral("/settings.db"));
        accounts::Account account;
        account.name = servers_.user;
        account.imap = QUrl(QStringLiteral("imap://127.0.0.1:%1").arg(servers_.imapPort));
        account.imap.setUserName(servers_.user);
        account.dav = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(servers_.davPort));
        account.dav.setUserName(servers_.user);
        // The account goes straight into the settings. Its password needs no step here, as the
        // secret store still has it from the tests before.
        QVERIFY(accounts::WriteAccount(store, account));
        // The row's own copy, and no store but the account's.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("/data")));
        qputenv("TIDEWELL_STORES", QByteArray());
        // The window runs inside the test process, so the process's own environment had to change.
        // A failed check returns from the function at once; the guard puts the variables back on
        // that way out too.
        const auto restore = qScopeGuard([&dataHome] {
            qputenv("XDG_DATA_HOME", dataHome);
            qunsetenv("TIDEWELL_STORES");
        });

        // What the window works with is declared before it and so is destroyed after it. Keep main
        // the last of these objects.
        ProgramState state;
        ScriptedUi ui;
        const FixedClock clock(QDateTime(QDate(2027, 1, 5), QTime(9, 0)));
        accounts::CopiesRefresh refresh;
        // The factory is needed to build the window, and the factory's view needs the window. It
        // is given this variable, which is filled in as soon as main exists and before anything
        // links.
        frmMain* window = nullptr;
        const ApplicationFactory factory = AccountsFactory(store, clock, WindowLinkView(ui, state, window), refresh);
        frmMain main(state, ui, store, factory, clock, MakeExportBin, ParseCommandLine(commandLine));
        window = &main;
        main.RefreshCopiesWith(refresh);
        // The first start asks three things in this order: a message to accept, a profile name,
        // and whether to relink. ScriptedUi answers from its queues, so they are filled before
        // Load.
        if (firstRun) {
            ui.QueueAnswer(MsgAnswer::OK);  // "You do not have any profiles defined yet. ..."
            ui.QueueInput(QStringLiteral("Mail"));
            ui.QueueAnswer(MsgAnswer::Yes);  // "No known folders, relink with MS Outlook to refresh?"
        }
        const int before = servers_.ImapLogins();
        // Load and the timer's handler are called by hand, one after the other, so the start
        // doesn't depend on when a timer fires. After both the link has to be there; if not, the
        // messages shown tell why.
        main.Load();
        main.Timer1_Timer();
        QVERIFY2(state.OutlookApp, qPrintable(ui.MessageTexts().join(u'\n')));
        if (then == QLatin1String("export")) {
            // Delivered after the start's download, so the mail can reach the export only through
            // a second one.
            QVERIFY(servers_.Deliver(QStringLiteral("INBOX"), Mail("Arrived after the start")));
            // Queued before the click because mouseClick returns only after the button's handler
            // has run, and that handler asks for the file name.
            ui.QueueSaveChoice(SaveFileChoice{dir + QStringLiteral("/Mail.twf"), QStringLiteral("Mail.twf")});
            QTest::mouseClick(main.cmdExport, Qt::LeftButton);
            QCOMPARE(ui.Messages().back().title, QStringLiteral("Ready"));
            QProcess dump;
            dump.start(QStringLiteral(TW_TWFDUMP), {dir + QStringLiteral("/Mail.twf")});
            QVERIFY(dump.waitForFinished(30000));
            QVERIFY(dump.readAllStandardOutput().contains("Arrived after the start"));
        } else if (then == QLatin1String("relink")) {
            main.mnuToolsReLink->trigger();
        } else {
            // What the settings dialog does once it closes with other data sources.
            if (then == QLatin1String("account")) {
                // Takes the calendar address away and keeps the mail address. That is a changed
                // account, and its new download still signs in to the mail server, where it can be
                // counted.
                account.dav = QUrl();
                QVERIFY(accounts::WriteAccount(store, account));
            }
            // Rows with nothing to do after the start come through here as well. Their account is
            // unchanged, so this relink must add no download and they stay at 1.
            main.ReLink();
        }
        // With /export on the command line the start alone has to write the file. A missing file
        // has size 0 and fails here.
        if (!commandLine.isEmpty())
            QVERIFY(QFileInfo(dir + QStringLiteral("/Mail.twf")).size() > 0);
        // Checks the whole number of logins, from before Load to now, so a download too many at
        // the start is noticed as well as one too few later.
        QCOMPARE(servers_.ImapLogins(before + downloads) - before, downloads);
        main.close();
    }

    // The same cause has two outcomes: with no earlier copy the export fails with status 1, with
    // one it exports that copy and warns with status 3. Both halves therefore need their own
    // account, the first in fresh settings and data folders, the second in config_.
    void wrongPasswordFailsFirstAndWarnsLater()
    {
        // An account never downloaded: nothing of it to export, status 1.
        const QString config = work_.path() + QStringLiteral("/config-new");
        QDir().mkpath(config);
        QVERIFY(WriteProfileRows(config + QStringLiteral("/settings.db"), ProfileRows(QStringLiteral("Mail"), out_)));
        QProcessEnvironment fresh = env_;
        fresh.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config);
        fresh.insert(QStringLiteral("XDG_DATA_HOME"), work_.path() + QStringLiteral("/data-new"));
        // The user name contains an "@" itself; the last one in the address separates user and
        // host.
        const QString url = QStringLiteral("imap://bob@example.test@127.0.0.1:%1").arg(servers_.imapPort);
        // Adding an account does not fail on a wrong password: the status is 0, and the refusal
        // comes at the download of the export that follows.
        QCOMPARE(Tidewell({QStringLiteral("--add-account"), url, QStringLiteral("--password-stdin")}, "wrong\n", &fresh)
                     .exitCode,
                 0);
        Run first = Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Mail"), QStringLiteral("/close")}, {},
                             &fresh);
        QCOMPARE(first.exitCode, 1);
        QVERIFY2(first.errors.contains("refused the user name or password of bob@example.test"),
                 first.errors.constData());

        // The account downloaded before: its last copy goes out with a warning, status 3.
        const QByteArray wrong = MadePassword().toUtf8();
        // Adds the account again under the same name, which replaces the stored password and keeps
        // the downloaded copy.
        QCOMPARE(Tidewell({QStringLiteral("--add-account"), servers_.ImapUrl(), QStringLiteral("--password-stdin")},
                          wrong + '\n')
                     .exitCode,
                 0);
        const Run later =
            Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Mail"), QStringLiteral("/close")});
        QCOMPARE(later.exitCode, 3);
        QVERIFY2(later.errors.contains("could not be brought up to date, so its last copy was exported"),
                 later.errors.constData());
        QVERIFY(!later.errors.contains(wrong));
        // The mail arrived in an earlier test and was downloaded then; finding it shows that the
        // last copy was exported and not an empty one.
        QVERIFY(Dump().contains("Third mail"));
        // The right password goes back into the secret store, since the tests after this one read
        // it from there.
        QCOMPARE(Tidewell({QStringLiteral("--add-account"), servers_.ImapUrl(), QStringLiteral("--password-stdin")},
                          servers_.password.toUtf8() + '\n')
                     .exitCode,
                 0);
    }

    // An account whose first download fails costs only itself: the other stores are listed and
    // exported, with a warning that names the account; alone, it fails the link.
    void neverDownloadedAccountIsLeftOut_data()
    {
        // Whether a second, working store is present, and the status --list should then end with:
        // 0 when there is something else to list, 1 when the failed account was all there was.
        QTest::addColumn<bool>("otherStore");
        QTest::addColumn<int>("listStatus");
        QTest::newRow("beside the user's own store") << true << 0;
        QTest::newRow("the only store") << false << 1;
    }
    void neverDownloadedAccountIsLeftOut()
    {
        QFETCH(bool, otherStore);
        QFETCH(int, listStatus);
        // Eight letters of the tag are enough to keep the rows apart: "beside-t" and "the-only".
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).left(8).replace(u' ', u'-');
        const QString config = work_.path() + QStringLiteral("/config-down-") + tag;
        const QString out = work_.path() + QStringLiteral("/out-down-") + tag;
        QDir().mkpath(config);
        QDir().mkpath(out);
        QStringList rows = ProfileRows(QStringLiteral("Mail"), out);
        // A second profile whose one folder lies in the other store. It writes Own.twf beside
        // Mail.twf, so the two exports can't be confused.
        rows << QStringLiteral("Profiles|Own|") << QStringLiteral("Profile_Own|CheckDate|0")
             << QStringLiteral("Profile_Own|SyncPath|") + out + u'/' << QStringLiteral("Profile_Own|OutputName|Own")
             << QStringLiteral("Profile_Own|\\Personal Folders\\Inbox|True")
             << QStringLiteral("Profile_Own|\\Personal Folders\\Inbox_ITEMTYPE|MAIL");
        QVERIFY(WriteProfileRows(config + QStringLiteral("/settings.db"), rows));
        QProcessEnvironment fresh = env_;
        fresh.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config);
        fresh.insert(QStringLiteral("XDG_DATA_HOME"), work_.path() + QStringLiteral("/data-down-") + tag);
        fresh.insert(QStringLiteral("TIDEWELL_STORES"), otherStore ? QStringLiteral(TW_SAMPLE_STORE) : QString());
        const QString url = QStringLiteral("imap://carl@example.test@127.0.0.1:%1").arg(servers_.imapPort);
        QCOMPARE(Tidewell({QStringLiteral("--add-account"), url, QStringLiteral("--password-stdin")}, "wrong\n", &fresh)
                     .exitCode,
                 0);

        // In both rows the warning has to name the account on the error output, while the list
        // itself has no line of it.
        const Run list = Tidewell({QStringLiteral("--list")}, {}, &fresh);
        QVERIFY2(list.exitCode == listStatus, list.errors.constData());
        QVERIFY2(list.errors.contains("The account carl@example.test could not be downloaded"),
                 list.errors.constData());
        QCOMPARE(list.output.contains("\\Personal Folders\\Inbox\n"), otherStore);
        QVERIFY(!list.output.contains("carl@example.test"));

        // Checked folders all in that account: nothing of them to export, as before.
        QCOMPARE(Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Mail"), QStringLiteral("/close")}, {},
                          &fresh)
                     .exitCode,
                 1);
        // With no other store there is nothing the profile Own could export, so that row ends
        // here.
        if (!otherStore)
            return;
        const Run own =
            Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Own"), QStringLiteral("/close")}, {}, &fresh);
        // Any status but 1 will do: the profile's own folder was exported, and the left-out
        // account may still make it a warning.
        QVERIFY2(own.exitCode != 1, own.errors.constData());
        QVERIFY2(own.errors.contains("Left out of the link: The account carl@example.test could not be downloaded"),
                 own.errors.constData());
        QVERIFY(QFileInfo(out + QStringLiteral("/Own.twf")).size() > 0);
    }

    // Points the session bus at a socket that doesn't exist, so no secret store can be reached.
    // Although this account has an earlier copy, the run has to end with status 1: a password that
    // can't be read is not treated like a server that refuses one.
    void noSecretStoreFailsAnUnattendedRun()
    {
        QProcessEnvironment none = env_;
        none.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                    QStringLiteral("unix:path=") + work_.path() + QStringLiteral("/no-bus"));
        const Run run =
            Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Mail"), QStringLiteral("/close")}, {}, &none);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("No secret store"), run.errors.constData());
    }

    // Stops the server from within the download, at a moment the test picks itself, and then looks
    // at what is left on disk. It calls SyncImap directly because the program offers no such hook.
    void serverStoppedMidDownloadKeepsTheCopyWhole()
    {
        QVERIFY(servers_.Mailbox(QStringLiteral("Big")));
        // Enough mails that the folder's download is still under way when the server goes.
        for (int i = 0; i < 80; ++i)
            QVERIFY(servers_.Deliver(QStringLiteral("Big"), Mail("Big " + QByteArray::number(i))));
        accounts::Account account;
        account.name = servers_.user;
        account.imap = QUrl(QStringLiteral("imap://127.0.0.1:%1").arg(servers_.imapPort));
        account.imap.setUserName(servers_.user);
        const QString dir = work_.path() + QStringLiteral("/stopped");
        accounts::SyncContext context;
        context.limits.timeoutSeconds = 20;
        bool stopped = false;
        // Called by SyncImap while it works. The first text about Big stops the server; the flag
        // keeps later calls from stopping it again.
        context.progress = [&](const QString& text, double) {
            if (!stopped && text.startsWith(QLatin1String("Downloading Big:"))) {
                stopped = true;
                servers_.StopDovecot();
            }
        };
        const accounts::SyncOutcome outcome = accounts::SyncImap(account, servers_.password, dir, context);
        // Checked first: had the text about Big never come, the server would still be running and
        // the outcome below would say nothing about an interruption.
        QVERIFY2(stopped, qPrintable(outcome.why));
        QVERIFY2(outcome.failure == accounts::SyncOutcome::Failure::Unreachable,
                 qPrintable(QString::number(int(outcome.failure)) + outcome.why));
        QVERIFY(!outcome.why.isEmpty());
        // Big was never put in place; no half-written file is anywhere in the copy.
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/imap-Big")));
        // Looks through the whole copy, hidden folders included, for files below a .staging
        // folder, the place where a folder is gathered before it is put in place.
        QDirIterator files(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            QVERIFY2(!files.next().contains(QLatin1String("/.staging")), qPrintable(files.filePath()));
        QString why;
        // The tests after this one need the mail server again.
        QVERIFY2(servers_.RestartDovecot(why), qPrintable(why));
    }

    // A copy made under another UIDVALIDITY holds other mails under the same UIDs: none of it is
    // kept, every mail comes again.
    void newUidValidityDownloadsAgain()
    {
        // doveadm's flow format prints name=value, so uidvalidity=1234 split at "=" gives 1234 as
        // its second part.
        const QByteArray status = servers_.DoveadmOutput(
            {QStringLiteral("-f"), QStringLiteral("flow"), QStringLiteral("mailbox"), QStringLiteral("status"),
             QStringLiteral("-u"), servers_.user, QStringLiteral("uidvalidity"), QStringLiteral("Work")});
        const qint64 validity = status.trimmed().split('=').value(1).toLongLong();
        // The made-up copy uses this number less one, which has to stay positive. A value that
        // could not be read is 0 and stops the test here too.
        QVERIFY2(validity > 1, status.constData());
        const QString dir = work_.path() + QStringLiteral("/validity");
        const QString work = dir + QStringLiteral("/imap-Work");
        QVERIFY(QDir().mkpath(work + QStringLiteral("/cur")));
        // Builds a copy by hand as an earlier download would have left it: the marker file holds
        // the old UIDVALIDITY, and the mail below is UID 1 with that same number in its name. Work
        // on the server has a UID 1 as well, which makes the two easy to mix up.
        QVERIFY(WriteText(work + QStringLiteral("/.tidewell-imap"), QByteArray::number(validity - 1) + '\n'));
        QVERIFY(
            WriteText(work + QStringLiteral("/cur/1.%1.tidewell:2,").arg(validity - 1), "Subject: stale\n\nstale\n"));
        accounts::Account account;
        account.name = servers_.user;
        account.imap = QUrl(QStringLiteral("imap://127.0.0.1:%1").arg(servers_.imapPort));
        account.imap.setUserName(servers_.user);
        QVERIFY(accounts::SyncImap(account, servers_.password, dir, {}).Ok());
        const QStringList files = QDir(work + QStringLiteral("/cur")).entryList(QDir::Files);
        // Comparing the whole list shows two things at once: the mail came under the new number,
        // and the stale file is gone.
        QCOMPARE(files, QStringList{QStringLiteral("1.%1.tidewell:2,").arg(validity)});
        QFile mail(work + QStringLiteral("/cur/") + files.first());
        QVERIFY(mail.open(QIODevice::ReadOnly));
        QVERIFY(mail.readAll().contains("Subject: Work mail"));
    }

    // Only the mail the profiles' periods reach is downloaded (SEARCH SINCE on the day a mail
    // arrived); what the copy has already stays.
    void onlyThePeriodIsDownloaded()
    {
        QVERIFY(servers_.Mailbox(QStringLiteral("Dated")));
        {
            // The block ends the session before the download begins. The test signs in with KIMAP
            // itself, since servers_.Deliver takes no day of arrival.
            KIMAP::Session session(QStringLiteral("127.0.0.1"), servers_.imapPort);
            accounts::SyncContext context;
            auto* login = new KIMAP::LoginJob(&session);
            login->setUserName(servers_.user);
            login->setPassword(servers_.password);
            login->setAuthenticationMode(KIMAP::LoginJob::Plain);
            QString why;
            QCOMPARE(accounts::RunJob(login, context, why), accounts::JobEnd::Done);
            // Mail() gives both the same Date header, and only the internal date differs. A
            // download that went by the header would keep both or neither.
            for (const auto& [subject, arrived] :
                 {std::pair{QByteArray("Old mail"), QDateTime(QDate(2020, 3, 1), QTime(9, 0), Qt::UTC)},
                  {QByteArray("New mail"), QDateTime(QDate(2027, 1, 4), QTime(9, 0), Qt::UTC)}}) {
                auto* append = new KIMAP::AppendJob(&session);
                append->setMailBox(QStringLiteral("Dated"));
                // A message handed to APPEND needs CR LF line ends, which Mail() does not write.
                append->setContent(Mail(subject).replace('\n', "\r\n"));
                append->setInternalDate(arrived);
                QCOMPARE(accounts::RunJob(append, context, why), accounts::JobEnd::Done);
            }
        }
        accounts::Account account;
        account.name = servers_.user;
        account.imap = QUrl(QStringLiteral("imap://127.0.0.1:%1").arg(servers_.imapPort));
        account.imap.setUserName(servers_.user);
        const QString dir = work_.path() + QStringLiteral("/dated");
        accounts::SyncContext context;
        // Lies between the two arrivals, March 2020 and January 2027, so exactly one mail is
        // inside the period.
        context.since = QDate(2026, 12, 1);
        QVERIFY(accounts::SyncImap(account, servers_.password, dir, context).Ok());
        const QStringList files = QDir(dir + QStringLiteral("/imap-Dated/cur")).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile kept(dir + QStringLiteral("/imap-Dated/cur/") + files.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().contains("Subject: New mail"));
    }

    // Cancel stops the download between two requests, leaving the folder being downloaded as
    // it was; the folders before it are in place.
    void cancelStopsTheDownloadCleanly()
    {
        accounts::Account account;
        account.name = servers_.user;
        account.imap = QUrl(QStringLiteral("imap://127.0.0.1:%1").arg(servers_.imapPort));
        account.imap.setUserName(servers_.user);
        const QString dir = work_.path() + QStringLiteral("/cancelled");
        bool cancel = false;
        accounts::SyncContext context;
        // Sets the flag when Big begins and leaves it set, whatever texts follow; the other
        // function only reports it. Both hold a reference to cancel, which has to outlive the
        // context. Big is the mailbox an earlier test filled.
        context.progress = [&cancel](const QString& text, double) {
            cancel = cancel || text.startsWith(QLatin1String("Downloading Big:"));
        };
        context.cancelled = [&cancel] {
            return cancel;
        };
        const accounts::SyncOutcome outcome = accounts::SyncImap(account, servers_.password, dir, context);
        QCOMPARE(outcome.failure, accounts::SyncOutcome::Failure::Cancelled);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/imap-Big")));
        // A .staging folder may remain if it is empty. entryList gives an empty list for a missing
        // folder too, so both pass.
        QCOMPARE(QDir(dir + QStringLiteral("/.staging")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Downloads the same account three times: without a pin it is refused, with the pin it
    // succeeds, and without it again it is refused, which shows that trust rests on the account's
    // pins and is not remembered elsewhere.
    void selfSignedCertificateIsRefusedUntilPinned()
    {
        QString why;
        QVERIFY2(servers_.StartTlsDovecot(why), qPrintable(why));
        accounts::Account account;
        account.name = servers_.user;
        account.imap = QUrl(QStringLiteral("imaps://127.0.0.1:%1").arg(servers_.imapsPort));
        account.imap.setUserName(servers_.user);
        const QString dir = work_.path() + QStringLiteral("/tls");
        accounts::SyncContext context;
        const accounts::SyncOutcome refused = accounts::SyncImap(account, servers_.password, dir, context);
        QCOMPARE(refused.failure, accounts::SyncOutcome::Failure::Certificate);
        // OpenSSL spells this reason with a hyphen or without, depending on its version, so either
        // is accepted.
        QVERIFY2(refused.why.contains(QLatin1String("self signed"))
                     || refused.why.contains(QLatin1String("self-signed")),
                 qPrintable(refused.why));
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/imap-INBOX")));

        // Asks the server for its certificate separately. The refusal's fingerprint has to be that
        // certificate's, and its DER form is what gets pinned, under the key the refusal named.
        const accounts::CertificateCheck check =
            accounts::CheckCertificate(QStringLiteral("127.0.0.1"), servers_.imapsPort, false, {}, 5);
        QCOMPARE(accounts::Fingerprint(check.certificate), refused.fingerprint);
        account.pins << accounts::PinEntry(refused.pinKey, check.certificate.toDer());
        const accounts::SyncOutcome pinned = accounts::SyncImap(account, servers_.password, dir, context);
        QVERIFY2(pinned.Ok(), qPrintable(pinned.why));
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/imap-INBOX/cur")));
        // Pinned for that account only: another without the pin is refused still.
        account.pins.clear();
        // Goes to a folder of its own, so the copy made with the pin can't play a part.
        QCOMPARE(accounts::SyncImap(account, servers_.password, dir + QStringLiteral("-other"), context).failure,
                 accounts::SyncOutcome::Failure::Certificate);
    }

    // A calendar server's certificate the system does not trust is refused with its reason and
    // fingerprint; once the user trusts it at a link, that account's calendars and address books
    // arrive, unattended runs after it use the pin, and another certificate on the same server is
    // refused again.
    void selfSignedDavCertificateIsRefusedUntilPinned()
    {
        QString why;
        QVERIFY2(servers_.StartTlsRadicale(why), qPrintable(why));
        // The link and the runs below read the password from the secret store, so it is put there
        // first, whatever the tests before left.
        QCOMPARE(accounts::WritePassword(servers_.user, servers_.password).status, accounts::SecretResult::Status::Ok);
        const QString base = work_.path() + QStringLiteral("/davs");
        const QString config = base + QStringLiteral("/config");
        const QString out = base + QStringLiteral("/out");
        // The same folder the program uses when XDG_DATA_HOME is base/data, as it is set further
        // down. So the unattended runs continue the copy that the link makes here.
        const QString root = base + QStringLiteral("/data/tidewell/accounts");
        QDir().mkpath(config);
        QDir().mkpath(out);
        QVERIFY(WriteProfileRows(config + QStringLiteral("/settings.db"),
                                 ProfileRows(QStringLiteral("Mail"), out,
                                             {{QStringLiteral("Calendar"), "APPOINTMENT"},
                                              {QStringLiteral("Contacts"), "CONTACT"}})));
        SettingsStore store(config + QStringLiteral("/settings.db"));
        accounts::Account account;
        account.name = servers_.user;
        account.dav = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(servers_.davsPort));
        account.dav.setUserName(servers_.user);
        QVERIFY(accounts::WriteAccount(store, account));
        const QString pinKey = QStringLiteral("127.0.0.1:%1").arg(servers_.davsPort);
        accounts::SyncContext context;
        context.limits.timeoutSeconds = 5;
        context.limits.jobSeconds = 20;

        // A refused download leaves no trace: the outcome carries all the user needs to decide,
        // and the folder is not even created.
        const accounts::SyncOutcome refused =
            accounts::SyncDav(account, servers_.password, base + QStringLiteral("/direct"), context);
        QCOMPARE(refused.failure, accounts::SyncOutcome::Failure::Certificate);
        QVERIFY2(refused.why.contains(QLatin1String("self signed"))
                     || refused.why.contains(QLatin1String("self-signed")),
                 qPrintable(refused.why));
        const accounts::CertificateCheck first =
            accounts::CheckCertificate(QStringLiteral("127.0.0.1"), servers_.davsPort, false, {}, 5);
        QVERIFY(first.reached);
        // The outcome holds the fingerprint on its own, within the reason as text, and the
        // certificate itself. All three have to speak of the certificate the server really shows.
        QCOMPARE(refused.fingerprint, accounts::Fingerprint(first.certificate));
        QVERIFY2(refused.why.contains(refused.fingerprint), qPrintable(refused.why));
        QCOMPARE(refused.pinKey, pinKey);
        QCOMPARE(refused.certificate, first.certificate.toDer());
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/direct")));

        // The user trusts it at a link, as the window asks.
        accounts::LinkQuestions questions;
        QString shown;
        // Stands in for the window's question. It keeps the fingerprint the user would see and
        // says yes.
        questions.acceptCertificate = [&shown](const accounts::RefusedCertificate& asked) {
            shown = asked.fingerprint;
            return true;
        };
        const accounts::LinkedAccounts linked =
            accounts::LinkAccounts(store, root, QDate(2027, 1, 5), context, questions);
        QCOMPARE(shown, refused.fingerprint);
        QVERIFY2(linked.warnings.isEmpty() && linked.leftOut.isEmpty(),
                 qPrintable((linked.warnings + linked.leftOut).join(u'\n')));
        QCOMPARE(linked.copyDirs.size(), 1);
        // Read from the settings again, so this shows that the link saved the pin. An entry is the
        // host and port, a blank, and then the certificate.
        const QStringList pins = accounts::FindAccount(store, servers_.user)->pins;
        QCOMPARE(pins.size(), 1);
        QVERIFY(pins.first().startsWith(pinKey + u' '));

        // An unattended run takes the pin, asks nothing, and finds what changed on the server.
        QCOMPARE(Dav(servers_, "PUT", QStringLiteral("calendar/planning.ics"), Event("planning", "Planning")), 201);
        QProcessEnvironment env = env_;
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), config + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        const QStringList exportArguments{QStringLiteral("/export"), QStringLiteral("/profile=Mail"),
                                          QStringLiteral("/close")};
        const Run exported = Tidewell(exportArguments, {}, &env);
        QVERIFY2(exported.exitCode == 0, exported.errors.constData());
        QVERIFY(!exported.errors.contains(servers_.password.toUtf8()));
        const QByteArray json = Dump(out + QStringLiteral("/Mail.twf"));
        for (const char* text : {"Standup", "Planning", "Carol"})
            QVERIFY2(json.contains(text), text);
        // Removed on the server but still in the copy. That lets the last check of this test tell
        // an export of the old copy from a fresh download.
        QCOMPARE(Dav(servers_, "DELETE", QStringLiteral("calendar/planning.ics")), 200);

        // Another certificate on the same server is not the pinned one: refused again, by its
        // own fingerprint, and the last copy is exported.
        QVERIFY2(servers_.MakeCertificate(why, QStringLiteral("other-")), qPrintable(why));
        QVERIFY2(servers_.StartTlsRadicale(why, QStringLiteral("other-")), qPrintable(why));
        const accounts::CertificateCheck second =
            accounts::CheckCertificate(QStringLiteral("127.0.0.1"), servers_.davsPort, false, {}, 5);
        QVERIFY(second.reached);
        QVERIFY(second.certificate != first.certificate);
        // The account is read from the settings with its pin for the first certificate. That pin
        // must not cover the second.
        const accounts::SyncOutcome again =
            accounts::SyncDav(*accounts::FindAccount(store, servers_.user), servers_.password,
                              base + QStringLiteral("/again"), context);
        QCOMPARE(again.failure, accounts::SyncOutcome::Failure::Certificate);
        QCOMPARE(again.fingerprint, accounts::Fingerprint(second.certificate));
        QVERIFY2(again.why.contains(again.fingerprint), qPrintable(again.why));
        // Status 3 is the warning for an exported last copy, and the new fingerprint is in the
        // error output, so even an unattended run tells the user what was shown.
        const Run stale = Tidewell(exportArguments, {}, &env);
        QVERIFY2(stale.exitCode == 3, stale.errors.constData());
        QVERIFY2(stale.errors.contains(again.fingerprint.toLatin1()), stale.errors.constData());
        QVERIFY(Dump(out + QStringLiteral("/Mail.twf")).contains("Planning"));  // from the last copy
        // Serves the first certificate again for the tests that follow.
        QVERIFY2(servers_.StartTlsRadicale(why), qPrintable(why));
    }

    // KIO sends the tunnel's plain HTTP to the desktop's proxy like any other request, where
    // the proxy could ask for the password and read it: with a proxy in the desktop's settings a
    // pinned server is refused before anything is sent; with none, it is downloaded.
    void pinnedDavServerIsNotReachedThroughAProxy_data()
    {
        QTest::addColumn<QByteArray>("settings");  // kioslaverc's proxy settings; %1: the proxy
        QTest::addColumn<bool>("variableSet");  // TW_TEST_PROXY names the proxy
        QTest::addColumn<bool>("downloaded");
        // %1 stands for the address of the test's proxy, which is known only once it listens. The
        // other two rows name a variable instead, and with that variable unset there is no proxy,
        // so the download has to go through.
        QTest::newRow("given in the settings") << QByteArray("ProxyType=1\nhttpProxy=%1\nhttpsProxy=%1\n") << false << false;
        QTest::newRow("from a variable that is set")
            << QByteArray("ProxyType=4\nhttpProxy=TW_TEST_PROXY\nhttpsProxy=TW_TEST_PROXY\n") << true << false;
        QTest::newRow("from a variable that is not set")
            << QByteArray("ProxyType=4\nhttpProxy=TW_TEST_PROXY\nhttpsProxy=TW_TEST_PROXY\n") << false << true;
    }
    void pinnedDavServerIsNotReachedThroughAProxy()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, variableSet);
        QFETCH(bool, downloaded);
        QString why;
        QVERIFY2(servers_.StartTlsRadicale(why), qPrintable(why));
        QCOMPARE(accounts::WritePassword(servers_.user, servers_.password).status, accounts::SecretResult::Status::Ok);
        const QString base = work_.path() + QStringLiteral("/proxy-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString config = base + QStringLiteral("/config");
        const QString out = base + QStringLiteral("/out");
        // Becomes the run's XDG_CONFIG_HOME, so KIO reads the kioslaverc written here and not the
        // settings of whoever runs the tests.
        const QString desktop = base + QStringLiteral("/desktop");
        for (const QString& folder : {config, out, desktop})
            QDir().mkpath(folder);
        QVERIFY(WriteProfileRows(config + QStringLiteral("/settings.db"),
                                 ProfileRows(QStringLiteral("Mail"), out, {{QStringLiteral("Calendar"), "APPOINTMENT"}})));
        SettingsStore store(config + QStringLiteral("/settings.db"));
        // The certificate is pinned beforehand, so a refusal in this test can come only from the
        // proxy and not from the certificate.
        const accounts::CertificateCheck shown =
            accounts::CheckCertificate(QStringLiteral("127.0.0.1"), servers_.davsPort, false, {}, 5);
        QVERIFY(shown.reached);
        accounts::Account account;
        account.name = servers_.user;
        account.dav = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(servers_.davsPort));
        account.dav.setUserName(servers_.user);
        account.pins << accounts::PinEntry(QStringLiteral("127.0.0.1:%1").arg(servers_.davsPort),
                                           shown.certificate.toDer());
        QVERIFY(accounts::WriteAccount(store, account));

        // Accepts and holds what is sent to it; a proxy that never answers bounds KIO by its
        // time-outs.
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost, 0));
        const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.serverPort());
        // arg() replaces every %1 in the text, so the http and the https entry get the same proxy;
        // the rows without a %1 pass unchanged. The short time-outs above the section keep a run
        // that waits for the silent proxy from taking long.
        QVERIFY(WriteText(desktop + QStringLiteral("/kioslaverc"),
                          "ReadTimeout=3\nResponseTimeout=3\nConnectTimeout=3\n[Proxy Settings]\n"
                              + QString::fromLatin1(settings).arg(QString::fromLatin1(proxyUrl)).toLatin1()));
        QProcessEnvironment env = env_;
        env.insert(QStringLiteral("TIDEWELL_CONFIG_DIR"), config);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), desktop);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), config + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        // Removed first, as the variable could have been inherited from the environment of the
        // test itself.
        env.remove(QStringLiteral("TW_TEST_PROXY"));
        if (variableSet)
            env.insert(QStringLiteral("TW_TEST_PROXY"), QString::fromLatin1(proxyUrl));
        const Run run =
            Tidewell({QStringLiteral("/export"), QStringLiteral("/profile=Mail"), QStringLiteral("/close")}, {}, &env);

        // While Tidewell blocked, connections to the proxy were held by the system with the bytes
        // sent on them. They are taken up only now, each given 200 ms for its data, and what came
        // is gathered to be shown if the check fails.
        QByteArray sent;
        while (proxy.waitForNewConnection(0)) {
            const std::unique_ptr<QTcpSocket> peer(proxy.nextPendingConnection());
            peer->waitForReadyRead(200);
            sent += peer->readAll();
        }
        // Holds for every row, the one that downloads included: not a single byte may have gone to
        // the proxy.
        QVERIFY2(sent.isEmpty(), sent.constData());
        QVERIFY(!run.errors.contains(servers_.password.toUtf8()));
        if (downloaded) {
            QVERIFY2(run.exitCode == 0, run.errors.constData());
            QVERIFY(Dump(out + QStringLiteral("/Mail.twf")).contains("Standup"));
        } else {
            QVERIFY2(run.exitCode != 0, run.errors.constData());
            QVERIFY2(run.errors.contains("read only without a proxy"), run.errors.constData());
        }
    }

    // The tunnel checks every connection itself: a server that shows another certificate than
    // the pinned one once the download is under way gets nothing of it, and the refusal names
    // the certificate shown. Only the pinned certificate itself is trusted, not one it signed.
    void tunnelTrustsOnlyThePinnedCertificate_data()
    {
        // The names are file prefixes, and an empty one means cert.pem. "another" serves cert.pem
        // and pins unused-cert.pem; "signed by the pinned one" serves signed-cert.pem and pins
        // cert.pem, which signed it and so would do as an authority in ordinary certificate
        // checking.
        QTest::addColumn<QString>("served");  // the certificate Radicale shows: its name
        QTest::addColumn<QString>("pin");  // the certificate pinned
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the pinned one") << QString() << QString() << true;
        QTest::newRow("another") << QString() << QStringLiteral("unused-") << false;
        QTest::newRow("signed by the pinned one") << QStringLiteral("signed-") << QString() << false;
    }
    void tunnelTrustsOnlyThePinnedCertificate()
    {
        QFETCH(QString, served);
        QFETCH(QString, pin);
        QFETCH(bool, trusted);
        QString why;
        if (!pin.isEmpty())
            QVERIFY2(servers_.MakeCertificate(why, pin), qPrintable(why));
        if (!served.isEmpty())
            QVERIFY2(servers_.MakeSignedCertificate(why, served, QString()), qPrintable(why));
        QVERIFY2(servers_.StartTlsRadicale(why, served), qPrintable(why));
        const QList<QSslCertificate> pinned =
            QSslCertificate::fromPath(servers_.root + u'/' + pin + QStringLiteral("cert.pem"));
        // With a wrong path the list would be empty, and the rows that expect a refusal would pass
        // without having tested anything.
        QCOMPARE(pinned.size(), 1);
        const accounts::CertificateCheck shown =
            accounts::CheckCertificate(QStringLiteral("127.0.0.1"), servers_.davsPort, false, {}, 5);
        QVERIFY(shown.reached);

        // The tunnel listens on a port of its own, and Through turns the server's address into one
        // that leads there. The request below is therefore sent to the tunnel, which opens the TLS
        // connection itself.
        accounts::PinnedTunnel tunnel(QStringLiteral("127.0.0.1"), servers_.davsPort, pinned, 5);
        QVERIFY2(tunnel.Listen(why), qPrintable(why));
        QNetworkAccessManager manager;
        QUrl url(QStringLiteral("https://127.0.0.1:%1/%2/").arg(servers_.davsPort).arg(servers_.user));
        QNetworkRequest request(tunnel.Through(url));
        request.setRawHeader("Authorization",
                             "Basic " + (servers_.user + u':' + servers_.password).toUtf8().toBase64());
        // Depth 1 asks for the user's collections as well as the folder itself, so the word
        // "calendar" in the answer proves the server was really read.
        request.setRawHeader("Depth", "1");
        QNetworkReply* reply = manager.sendCustomRequest(request, "PROPFIND");
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        // A request that timed out has status 0 just like a refused one. Without this check a
        // tunnel that hangs would pass for one that refuses.
        QVERIFY2(reply->isFinished(), "the tunnel did not answer within 10 seconds");
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        delete reply;
        // The usual certificate is served again before the checks, because a failed check leaves
        // the function at once.
        if (!served.isEmpty())
            QVERIFY2(servers_.StartTlsRadicale(why), qPrintable(why));
        if (trusted) {
            QCOMPARE(status, 207);
            QVERIFY2(body.contains("calendar"), body.constData());
            QVERIFY(!tunnel.Refused());
        } else {
            // No HTTP answer at all came through. Refused() then holds the certificate of the
            // connection that was turned away, the same one the separate check saw.
            QCOMPARE(status, 0);
            QVERIFY(tunnel.Refused());
            QCOMPARE(accounts::Fingerprint(tunnel.Refused()->certificate), accounts::Fingerprint(shown.certificate));
        }
    }

    // Through the tunnel the server is named as itself, and each request of one connection
    // arrives whole, bodies larger than the tunnel holds at once among them.
    void tunnelSendsRequestsOnWithTheServersHost()
    {
        // Both the server and the tunnel live in this process, so they do their work while the
        // loop below runs.
        EchoServer server(servers_.root + QStringLiteral("/cert.pem"), servers_.root + QStringLiteral("/key.pem"));
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QList<QSslCertificate> pinned = QSslCertificate::fromPath(servers_.root + QStringLiteral("/cert.pem"));
        accounts::PinnedTunnel tunnel(QStringLiteral("127.0.0.1"), server.serverPort(), pinned, 5);
        QString why;
        QVERIFY2(tunnel.Listen(why), qPrintable(why));
        const QUrl url = tunnel.Through(QUrl(QStringLiteral("https://127.0.0.1:%1/cal/").arg(server.serverPort())));
        // Makes sure that the request goes to the tunnel; with the server's own port it would get
        // the right answer without it.
        QVERIFY(url.port() != server.serverPort());
        QNetworkAccessManager manager;
        // A small body, one of 3145735 bytes and an empty one, in this order: a byte lost or left
        // over from the large body would spoil the request after it. One manager sends all three,
        // so it can use the same connection again.
        for (const QByteArray& body : {QByteArray("<propfind/>"), QByteArray(3 * 1024 * 1024 + 7, 'x'), QByteArray()}) {
            QNetworkReply* reply = manager.sendCustomRequest(QNetworkRequest(url), "REPORT", body);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            QVERIFY2(reply->isFinished(), "the tunnel did not answer within 10 seconds");
            const QByteArray answer = reply->readAll();
            delete reply;
            // The host has to carry the server's port, not the tunnel's, although the request was
            // addressed to the tunnel.
            QCOMPARE(answer, "127.0.0.1:" + QByteArray::number(server.serverPort()) + ' '
                                 + QByteArray::number(body.size()) + ' '
                                 + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        }
        QVERIFY(!tunnel.Refused());
    }

    // A server of someone else's making names its folders to climb out of the account's folder.
    void hostileFolderNamesStayInside()
    {
        QTcpServer hostile;
        QVERIFY(hostile.listen(QHostAddress::LocalHost, 0));
        // A small IMAP server that runs inside SyncImap's own waiting, as both are in this thread.
        QObject::connect(&hostile, &QTcpServer::newConnection, &hostile, [&hostile] {
            QTcpSocket* client = hostile.nextPendingConnection();
            client->write("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
            QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
                // Only whole lines are taken; the start of one that has not fully arrived stays in
                // the socket for the next signal.
                while (client->canReadLine()) {
                    const QByteArray line = client->readLine().trimmed();
                    // A command is its tag, then its name: "A000001 LIST ...". value() gives an
                    // empty string for a line with too few words, so odd input can't break the
                    // server.
                    const QList<QByteArray> words = line.split(' ');
                    const QByteArray tag = words.value(0);
                    const QByteArray command = words.value(1).toUpper();
                    if (command == "CAPABILITY")
                        client->write("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n");
                    else if (command == "LIST")
                        client->write(
                            "* LIST () \"/\" \"../../x\"\r\n* LIST () \"/\" \"a/../../../y\"\r\n* LIST () NIL "
                            "\"..\"\r\n");
                    else if (command == "EXAMINE" || command == "SELECT")
                        client->write("* 0 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n");
                    else if (command == "LOGOUT")
                        client->write("* BYE\r\n");
                    // Each command gets its tagged OK, those not named above too. So any user name
                    // and password are accepted, and the client goes on to the folder names.
                    client->write(tag + " OK done\r\n");
                }
            });
        });
        accounts::Account account =
            AccountOn(QStringLiteral("mallory@example.test"),
                      QStringLiteral("imap://127.0.0.1:%1").arg(hostile.serverPort()));
        // The account's folder lies two levels deep on purpose. Joined to it as they are,
        // "../../x" and "a/../../../y" would both land in this folder, where the test can see
        // them, and not somewhere in the system.
        const QString parent = work_.path() + QStringLiteral("/hostile");
        const QString dir = parent + QStringLiteral("/accounts/mallory");
        QDir().mkpath(dir);
        accounts::SyncContext context;
        context.limits.timeoutSeconds = 5;
        const accounts::SyncOutcome outcome = accounts::SyncImap(account, QStringLiteral("pw"), dir, context);
        QVERIFY2(outcome.Ok(), qPrintable(outcome.why));
        // Three names were listed and three folders exist, so the names were changed to stay
        // inside and not skipped or merged.
        QCOMPARE(QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
        // Nothing beside the account's folder, and nothing above it.
        QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("accounts")});
        QCOMPARE(QDir(parent + QStringLiteral("/accounts"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("mallory")});
    }

    // A server that announces a mail larger than any and never stops sending it: the answer is
    // cut at the bound, the download given up with a reason, and the last copy left as it was.
    void endlessLiteralIsCutAtTheBound()
    {
        QTcpServer hostile;
        QVERIFY(hostile.listen(QHostAddress::LocalHost, 0));
        constexpr qint64 kServerGivesUpAt = 256LL * 1024 * 1024;  // the test's own traffic stays bounded
        QObject::connect(&hostile, &QTcpServer::newConnection, &hostile, [&hostile] {
            QTcpSocket* client = hostile.nextPendingConnection();
            client->write("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
            // Counts the bytes of the literal sent so far. The two handlers below share it, and it
            // is freed with the socket.
            auto* sent = new qint64(-1);  // -1: not sending the literal yet
            QObject::connect(client, &QObject::destroyed, [sent] { delete sent; });
            // Sends one more megabyte if the literal has begun, the total is below its bound, the
            // client is still there and no more than 4 MB wait to be sent. The last condition
            // keeps the test's memory small when the client reads slowly.
            const auto more = [client, sent] {
                if (*sent < 0 || *sent >= kServerGivesUpAt || client->state() != QAbstractSocket::ConnectedState
                    || client->bytesToWrite() > 4 * 1024 * 1024)
                    return;
                const QByteArray chunk(1024 * 1024, 'x');
                client->write(chunk);
                *sent += chunk.size();
            };
            // Each write that goes out asks for the next one, so the stream feeds itself. The
            // greeting's bytes come here too, and the -1 keeps them from starting it.
            QObject::connect(client, &QTcpSocket::bytesWritten, client, more);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [client, sent, more] {
                while (client->canReadLine()) {
                    const QList<QByteArray> words = client->readLine().trimmed().split(' ');
                    const QByteArray tag = words.value(0);
                    const QByteArray command = words.value(1).toUpper();
                    if (command == "CAPABILITY")
                        client->write("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n");
                    else if (command == "LIST")
                        client->write("* LIST () \"/\" \"INBOX\"\r\n");
                    else if (command == "EXAMINE" || command == "SELECT")
                        client->write("* 1 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n");
                    // The word after the tag is UID for "UID FETCH" and the like, so both forms of
                    // the command get the endless answer.
                    if (command == "FETCH" || command == "UID") {
                        // Announces far more bytes than the server will ever send; a client that
                        // believed the number would wait for them or try to make room.
                        client->write("* 1 FETCH (UID 5 FLAGS () BODY[] {999999999999}\r\n");
                        *sent = 0;
                        more();
                        continue;  // never tagged: the literal has no end
                    }
                    client->write(tag + " OK done\r\n");
                }
            });
        });
        accounts::Account account =
            AccountOn(QStringLiteral("mallory@example.test"),
                      QStringLiteral("imap://127.0.0.1:%1").arg(hostile.serverPort()));
        const QString dir = work_.path() + QStringLiteral("/endless");
        // The copy is made to fit what the server says: UID 5 and UIDVALIDITY 7 are those of the
        // FETCH and EXAMINE answers. So nothing but the broken download could be a reason to
        // replace this mail.
        const QString mail = dir + QStringLiteral("/imap-INBOX/cur/5.7.tidewell:2,S");
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/imap-INBOX/cur")));
        QVERIFY(WriteText(dir + QStringLiteral("/imap-INBOX/.tidewell-imap"), "7\n"));
        QVERIFY(WriteText(dir + QStringLiteral("/imap-INBOX/displayname"), "INBOX\n"));
        QVERIFY(WriteText(mail, Mail("Kept")));

        QElapsedTimer timer;
        timer.start();
        const accounts::SyncOutcome outcome =
            accounts::SyncImap(account, QStringLiteral("pw"), dir, EndlessAnswerContext());
        QCOMPARE(outcome.failure, accounts::SyncOutcome::Failure::Unreachable);
        QVERIFY2(outcome.why.contains(QLatin1String("more than 8388608 bytes")), qPrintable(outcome.why));
        // The job may take 20 seconds, so an end within 15 means that the size bound stopped the
        // download and not the clock.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        QFile kept(mail);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), Mail("Kept"));
        // No other file may be there either, such as the part of the new mail that did arrive.
        QCOMPARE(QDir(dir + QStringLiteral("/imap-INBOX/cur")).entryList(QDir::Files),
                 QStringList{QFileInfo(mail).fileName()});
    }

    // A calendar server whose answer to the first listing never ends: KIO would gather it all, so
    // its worker is cut off at the bound, or when the user cancels, and the last copy stays.
    void endlessMultistatusIsCutOff_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("why");
        QTest::newRow("past the bound") << false << QStringLiteral("more than 8388608 bytes");
        QTest::newRow("cancelled") << true << QString();
    }

    // Both rows talk to the same endless server. In the first the size bound has to end the
    // download, in the second the user's cancelling.
    void endlessMultistatusIsCutOff()
    {
        QFETCH(bool, cancel);
        QFETCH(QString, why);
        QTcpServer hostile;
        QVERIFY(hostile.listen(QHostAddress::LocalHost, 0));
        constexpr qint64 kServerGivesUpAt = 256LL * 1024 * 1024;  // the test's own traffic stays bounded
        // Goes up with each connection and down when it closes, so at the end it tells whether the
        // worker really let go of the server.
        int open = 0;  // connections the download has not let go of
        QObject::connect(&hostile, &QTcpServer::newConnection, &hostile, [&hostile, &open] {
            QTcpSocket* client = hostile.nextPendingConnection();
            ++open;
            QObject::connect(client, &QTcpSocket::disconnected, client, [&open] { --open; });
            auto* sent = new qint64(-1);  // -1: the request is not read yet
            QObject::connect(client, &QObject::destroyed, [sent] { delete sent; });
            const auto more = [client, sent] {
                if (*sent < 0 || *sent >= kServerGivesUpAt || client->state() != QAbstractSocket::ConnectedState
                    || client->bytesToWrite() > 4 * 1024 * 1024)
                    return;
                // Built from whole response elements until it holds a megabyte. What was sent is
                // proper XML at every chunk's end, so a parser finds nothing wrong to stop at.
                QByteArray chunk;
                while (chunk.size() < 1024 * 1024)
                    chunk += "<d:response><d:href>/c/</d:href><d:propstat><d:prop/></d:propstat></d:response>\n";
                client->write(chunk);
                *sent += chunk.size();
            };
            QObject::connect(client, &QTcpSocket::bytesWritten, client, more);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            QObject::connect(client, &QTcpSocket::readyRead, client, [client, sent, more] {
                // The request's content doesn't matter. Its first bytes start the answer, and
                // anything that comes later is read and dropped, so the head is sent once for each
                // connection.
                client->readAll();
                if (*sent >= 0)
                    return;
                // There is no Content-Length, so the body ends only when the connection does, and
                // the client can't know beforehand how much will come.
                client->write(
                    "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml; charset=utf-8\r\n"
                    "Connection: close\r\n\r\n"
                    "<?xml version=\"1.0\"?>\n<d:multistatus xmlns:d=\"DAV:\">\n");
                *sent = 0;
                more();
            });
        });
        accounts::Account account =
            AccountOn(QStringLiteral("mallory@example.test"),
                      QStringLiteral("http://127.0.0.1:%1/").arg(hostile.serverPort()));
        const QString dir = work_.path() + QStringLiteral("/endless-dav");
        // The folder for the collection /c/ that the answer names, with one event in it as an
        // earlier download would have left it.
        const QString event = dir + QStringLiteral("/dav-c/standup.ics");
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/dav-c")));
        QVERIFY(WriteText(event, Event("standup", "Standup")));

        QElapsedTimer timer;
        timer.start();
        accounts::SyncContext context = EndlessAnswerContext();
        if (cancel) {
            // Four times 256 MB is more than the server ever sends, so in this row the bound can't
            // be what ends the download. Cancelling comes after 300 ms, when the answer is already
            // under way.
            context.limits.maxResponseBytes = 4 * kServerGivesUpAt;
            context.cancelled = [&timer] {
                return timer.elapsed() > 300;
            };
        }
        const accounts::SyncOutcome outcome = accounts::SyncDav(account, QStringLiteral("pw"), dir, context);
        QCOMPARE(outcome.failure,
                 cancel ? accounts::SyncOutcome::Failure::Cancelled : accounts::SyncOutcome::Failure::Unreachable);
        QVERIFY2(outcome.why.contains(why), qPrintable(outcome.why));
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        QFile kept(event);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), Event("standup", "Standup"));
        // Turns the event loop while it waits, so the disconnected signals can arrive; a worker
        // left running in the background would keep its connection open and fail this.
        QTRY_COMPARE_WITH_TIMEOUT(open, 0, 5000);
    }

    // A server that takes the connection and then says nothing is given up after the time-out.
    void silentServerTimesOut()
    {
        // Nobody handles its connections, so the client gets through and then waits for a greeting
        // that never comes.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        accounts::Account account =
            AccountOn(QStringLiteral("ann@example.test"),
                      QStringLiteral("imap://127.0.0.1:%1").arg(silent.serverPort()));
        accounts::SyncContext context;
        // The time-out for silence is far below the 20 seconds for a whole job. Ending within 15
        // seconds therefore shows that the first limit worked.
        context.limits.timeoutSeconds = 2;
        context.limits.jobSeconds = 20;
        QElapsedTimer timer;
        timer.start();
        const accounts::SyncOutcome outcome =
            accounts::SyncImap(account, QStringLiteral("pw"), work_.path() + QStringLiteral("/silent"), context);
        QCOMPARE(outcome.failure, accounts::SyncOutcome::Failure::Unreachable);
        QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    }

    // The settings dialog's account window: Test signs in to both servers and says so; Add
    // keeps the addresses in the settings and the password in the secret store.
    void accountWindowTestsAndAdds()
    {
        SettingsStore store(work_.path() + QStringLiteral("/window/settings.db"));
        ScriptedUi ui;
        accounts::frmAccount dialog(store, ui, nullptr);
        dialog.txtEmail->setText(servers_.user);
        dialog.txtPassword->setText(servers_.password);
        dialog.txtImap->setText(QStringLiteral("imap://127.0.0.1:%1").arg(servers_.imapPort));
        dialog.txtDav->setText(QStringLiteral("http://127.0.0.1:%1/").arg(servers_.davPort));
        // click() runs the button's handler before it returns, so the label can be read right
        // afterwards.
        dialog.cmdTest->click();
        const QString found = dialog.lblFound->text();
        // The "@" in the user name is shown encoded as %40. arg() fills the lowest-numbered marker
        // only, so %1 becomes the port and the %40 stays as it is.
        QVERIFY2(found.contains(QStringLiteral("Mail (imap://alice%40example.test@127.0.0.1:%1): signed in, ")
                                    .arg(servers_.imapPort)),
                 qPrintable(found));
        // The two are the calendar and the address book that initTestCase made.
        QVERIFY2(found.contains(QStringLiteral("signed in, 2 calendars and address books.")), qPrintable(found));
        QVERIFY(!found.contains(servers_.password));

        // On success the dialog empties its password field as well, and the password can be read
        // back from the secret store. No message box may have appeared on the way.
        dialog.cmdAdd->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.txtPassword->text().isEmpty());
        const std::optional<accounts::Account> account = accounts::FindAccount(store, servers_.user);
        QVERIFY(account);
        QCOMPARE(account->imap.port(), int(servers_.imapPort));
        QCOMPARE(account->dav.port(), int(servers_.davPort));
        QCOMPARE(accounts::ReadPassword(servers_.user).password, servers_.password);
        QVERIFY(ui.Messages().empty());
    }

    // Test in the window shows a calendar server's refused certificate with its fingerprint; the
    // user who trusts it has it pinned for the account being added, and signs in through it.
    void accountWindowPinsADavCertificate_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted") << true;
        QTest::newRow("not trusted") << false;
    }
    // One row trusts the certificate and one does not; both then add the account. Trust decides
    // whether Test can sign in and whether a pin is saved, not whether the account can be added.
    void accountWindowPinsADavCertificate()
    {
        QFETCH(bool, trusted);
        QString why;
        // The server usually runs already from an earlier test. Starting it here when it doesn't
        // lets this test be run by itself.
        if (servers_.davsPort == 0)
            QVERIFY2(servers_.StartTlsRadicale(why), qPrintable(why));
        const accounts::CertificateCheck shown =
            accounts::CheckCertificate(QStringLiteral("127.0.0.1"), servers_.davsPort, false, {}, 5);
        QVERIFY(shown.reached);
        const QString fingerprint = accounts::Fingerprint(shown.certificate);
        // A bool goes into the name as 1 or 0, so each row has its own settings and no pin from
        // the other.
        SettingsStore store(work_.path() + QStringLiteral("/window-pin-%1/settings.db").arg(trusted));
        ScriptedUi ui;
        // Queued before Test is clicked, since the question is asked and answered within the
        // click.
        ui.QueueAnswer(trusted ? MsgAnswer::Yes : MsgAnswer::No);
        accounts::frmAccount dialog(store, ui, nullptr);
        dialog.txtEmail->setText(servers_.user);
        dialog.txtPassword->setText(servers_.password);
        dialog.txtDav->setText(QStringLiteral("https://127.0.0.1:%1/").arg(servers_.davsPort));
        dialog.cmdTest->click();
        QCOMPARE(ui.Messages().size(), size_t(1));
        QVERIFY2(ui.Messages().front().text.contains(fingerprint), qPrintable(ui.Messages().front().text));
        const QString found = dialog.lblFound->text();
        // Without trust the label gives the fingerprint in place of a sign-in, so the user can
        // still compare it.
        if (trusted)
            QVERIFY2(found.contains(QStringLiteral("signed in, 2 calendars and address books.")), qPrintable(found));
        else
            QVERIFY2(found.contains(fingerprint) && !found.contains(QStringLiteral("signed in")), qPrintable(found));

        dialog.cmdAdd->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const std::optional<accounts::Account> account = accounts::FindAccount(store, servers_.user);
        QVERIFY(account);
        QCOMPARE(account->pins.size(), trusted ? 1 : 0);
        if (trusted)
            QCOMPARE(accounts::PinnedFor(account->pins, QStringLiteral("127.0.0.1:%1").arg(servers_.davsPort)),
                     QList<QSslCertificate>{shown.certificate});
    }

    // The window asks before an account's mail server moves to another host; No keeps the
    // account as it was and the dialog open.
    void accountWindowAsksBeforeMovingAServer()
    {
        SettingsStore store(work_.path() + QStringLiteral("/moved/settings.db"));
        // An account that is already in the settings, with a server on another host than the one
        // typed into the dialog below. It is written without a password, so the secret store has
        // none for it.
        accounts::Account dora;
        dora.name = QStringLiteral("dora@example.test");
        dora.imap = QUrl(QStringLiteral("imaps://dora%40example.test@mail.example.test"));
        QVERIFY(accounts::WriteAccount(store, dora));
        ScriptedUi ui;
        accounts::frmAccount dialog(store, ui, nullptr);
        dialog.txtEmail->setText(dora.name);
        dialog.txtPassword->setText(servers_.password);
        dialog.txtImap->setText(QStringLiteral("imap://127.0.0.1:%1").arg(servers_.imapPort));

        // The first try is answered with No. Rejected is also the result a QDialog has before it
        // is closed, so the check below fits a dialog that is still open.
        ui.QueueAnswer(MsgAnswer::No);
        dialog.cmdAdd->click();
        QCOMPARE(ui.Messages().size(), size_t(1));
        const ScriptedUi::Message asked = ui.Messages().front();
        QCOMPARE(asked.buttons, MsgButtons::YesNo);
        QVERIFY2(asked.text.startsWith(QStringLiteral("The account dora@example.test has its mail server at "
                                                      "imaps://dora%40example.test@mail.example.test already; "))
                     && asked.text.endsWith(QStringLiteral("Replace it?")),
                 qPrintable(asked.text));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(accounts::FindAccount(store, dora.name)->imap, dora.imap);
        // Shows that the question comes before the password is stored: after No neither the
        // address nor a password has changed.
        QCOMPARE(accounts::ReadPassword(dora.name).status, accounts::SecretResult::Status::NotFound);

        // The same dialog is used once more with its fields unchanged, and this time Yes moves the
        // account.
        ui.QueueAnswer(MsgAnswer::Yes);
        dialog.cmdAdd->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(accounts::FindAccount(store, dora.name)->imap.host(), QStringLiteral("127.0.0.1"));
        // An Ok here shows that there was a password to delete, and it leaves the secret store
        // without this account for the tests that follow.
        QCOMPARE(accounts::DeletePassword(dora.name).status, accounts::SecretResult::Status::Ok);
    }

    // Where the secret store holds no password the window asks at the link, and keeps nothing.
    void linkAsksForAPasswordItDoesNotKeep()
    {
        SettingsStore store(work_.path() + QStringLiteral("/asked/settings.db"));
        accounts::Account account;
        account.name = servers_.user;
        account.imap = QUrl(QStringLiteral("imap://127.0.0.1:%1").arg(servers_.imapPort));
        account.imap.setUserName(servers_.user);
        QVERIFY(accounts::WriteAccount(store, account));
        // Takes away the password the earlier tests stored. The link then has no way to sign in
        // but to ask.
        QCOMPARE(accounts::DeletePassword(servers_.user).status, accounts::SecretResult::Status::Ok);
        int asked = 0;
        accounts::LinkQuestions questions;
        // Counts how often it is asked; one link must ask once for the account.
        questions.password = [&](const accounts::Account&, const QString&) -> std::optional<QString> {
            ++asked;
            return servers_.password;
        };
        const QString root = work_.path() + QStringLiteral("/asked/accounts");
        const accounts::LinkedAccounts linked = accounts::LinkAccounts(store, root, QDate(2027, 1, 5), {}, questions);
        QCOMPARE(asked, 1);
        QCOMPARE(linked.copyDirs.size(), 1);
        QVERIFY2(linked.warnings.isEmpty(), qPrintable(linked.warnings.join(u'\n')));
        // The password worked, as the copy shows, but was used for this link only. The next line
        // stores it again, because the following test links with no one to ask for it.
        QCOMPARE(accounts::ReadPassword(servers_.user).status, accounts::SecretResult::Status::NotFound);
        QCOMPARE(accounts::WritePassword(servers_.user, servers_.password).status, accounts::SecretResult::Status::Ok);
    }

    // A refused certificate the user accepts at a link is pinned for that account and the
    // account downloaded; refused, the never-downloaded account is left out of the link.
    void linkPinsACertificateTheUserAccepts()
    {
        QString why;
        if (servers_.imapsPort == 0)
            QVERIFY2(servers_.StartTlsDovecot(why), qPrintable(why));
        SettingsStore store(work_.path() + QStringLiteral("/pinned/settings.db"));
        accounts::Account account;
        account.name = servers_.user;
        account.imap = QUrl(QStringLiteral("imaps://127.0.0.1:%1").arg(servers_.imapsPort));
        account.imap.setUserName(servers_.user);
        QVERIFY(accounts::WriteAccount(store, account));
        const QString root = work_.path() + QStringLiteral("/pinned/accounts");
        accounts::LinkQuestions questions;
        QString shown;
        // The first link is answered with no. It keeps the fingerprint that was shown, for the
        // check of its form below.
        questions.acceptCertificate = [&](const accounts::RefusedCertificate& refused) {
            shown = refused.fingerprint;
            return false;
        };
        const accounts::LinkedAccounts refused = accounts::LinkAccounts(store, root, QDate(2027, 1, 5), {}, questions);
        // The account has no earlier copy to fall back on, so it has no folder in the result and
        // is counted as left out, and nothing was pinned.
        QVERIFY(refused.copyDirs.isEmpty());
        QCOMPARE(refused.leftOut.size(), 1);
        QVERIFY(accounts::FindAccount(store, servers_.user)->pins.isEmpty());
        // The fingerprint is bytes in hex with a colon between two of them: 31 colons separate 32
        // bytes, the length of a SHA-256 digest.
        QCOMPARE(shown.count(u':'), 31);

        questions.acceptCertificate = [](const accounts::RefusedCertificate&) {
            return true;
        };
        // Links again with the same settings and folder; only the answer differs, so the pin and
        // the copy come from the user's yes.
        const accounts::LinkedAccounts linked = accounts::LinkAccounts(store, root, QDate(2027, 1, 5), {}, questions);
        QCOMPARE(linked.copyDirs.size(), 1);
        QVERIFY2(linked.warnings.isEmpty(), qPrintable(linked.warnings.join(u'\n')));
        // The account is read from the settings again to see the pin as it was saved, tied to this
        // server's host and port.
        QCOMPARE(accounts::FindAccount(store, servers_.user)->pins.size(), 1);
        QVERIFY(accounts::FindAccount(store, servers_.user)
                    ->pins.first()
                    .startsWith(QStringLiteral("127.0.0.1:%1 ").arg(servers_.imapsPort)));
    }
};

// Makes the program's main, with the application object that the windows in these tests need. The
// moc file is included after it because the class with Q_OBJECT is defined in this source and not
// in a header.
QTEST_MAIN(AccountServersTest)
#include "tst_accounts_servers.moc"
