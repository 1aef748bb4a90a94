// The accounts' own pieces: names from the server made safe as directory names, the addresses
// the command line takes, the update of one folder of the copy, and the request heads the
// tunnel to a pinned DAV server sends on.

#include "app/AccountCommands.h"
#include "app/CommandLine.h"
#include "settings/Keys.h"
#include "settings/SettingsStore.h"
#include "sources/accounts/Account.h"
#include "sources/accounts/AccountCopies.h"
#include "sources/accounts/CopyFolder.h"
#include "sources/accounts/HttpHead.h"
#include "sources/accounts/SafeNames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;

class AccountsTest : public QObject {
    Q_OBJECT

private slots:
    void safeNamesStayOneSegment_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << QStringLiteral("INBOX") << QStringLiteral("INBOX");
        QTest::newRow("climbing") << QStringLiteral("../../x") << QStringLiteral("%2E.%2F..%2Fx");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("%2E.");
        QTest::newRow("hidden") << QStringLiteral(".config") << QStringLiteral("%2Econfig");
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("a%00b");
        QTest::newRow("percent") << QStringLiteral("100%") << QStringLiteral("100%25");
        QTest::newRow("empty") << QString() << QStringLiteral("%00");
        QTest::newRow("umlaut") << QStringLiteral("Entwürfe") << QStringLiteral("Entw%C3%BCrfe");
    }
    void safeNamesStayOneSegment()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(accounts::SafeName(name), safe);
    }

    void longNamesAreCutButStayApart()
    {
        const QString a = QString(300, u'a') + u'1';
        const QString b = QString(300, u'a') + u'2';
        QVERIFY(accounts::SafeName(a).toUtf8().size() <= 200);
        QVERIFY(accounts::SafeName(a) != accounts::SafeName(b));
        // The cut name is a name a file system takes.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(accounts::SafeName(a) + QStringLiteral(".staging")));
    }

    void accountAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");  // empty: refused
        QTest::newRow("imap") << QStringLiteral("imap://ann@mail.example.org")
                              << QStringLiteral("imap://ann@mail.example.org");
        QTest::newRow("imaps with port") << QStringLiteral("imaps://ann@mail.example.org:1993")
                                         << QStringLiteral("imaps://ann@mail.example.org:1993");
        QTest::newRow("user is an address") << QStringLiteral("imaps://ann@example.org@mail.example.org")
                                            << QStringLiteral("imaps://ann%40example.org@mail.example.org");
        QTest::newRow("dav") << QStringLiteral("https://ann@dav.example.org/dav/")
                             << QStringLiteral("https://ann@dav.example.org/dav/");
        QTest::newRow("http to loopback")
            << QStringLiteral("http://ann@127.0.0.1:5232/") << QStringLiteral("http://ann@127.0.0.1:5232/");
        QTest::newRow("http elsewhere") << QStringLiteral("http://ann@dav.example.org/") << QString();
        QTest::newRow("password in it") << QStringLiteral("imaps://ann:secret@mail.example.org") << QString();
        QTest::newRow("no user") << QStringLiteral("imaps://mail.example.org") << QString();
        QTest::newRow("other scheme") << QStringLiteral("ftp://ann@example.org") << QString();
        QTest::newRow("imap with a folder") << QStringLiteral("imap://ann@mail.example.org/INBOX") << QString();
    }
    void accountAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QString why;
        const std::optional<QUrl> parsed = accounts::ParseAccountUrl(text, why);
        if (url.isEmpty()) {
            QVERIFY(!parsed);
            QVERIFY(!why.isEmpty());
            QVERIFY(!why.contains(QLatin1String("secret")));
            return;
        }
        QVERIFY2(parsed, qPrintable(why));
        QCOMPARE(parsed->toString(), url);
    }

    void urlsOfOnePersonAreOneAccount()
    {
        QString why;
        const accounts::Account mail =
            accounts::WithUrl({}, *accounts::ParseAccountUrl(QStringLiteral("imaps://ann@example.org@mail.example.org"),
                                                             why));
        const accounts::Account both = accounts::WithUrl(
            {mail}, *accounts::ParseAccountUrl(QStringLiteral("https://ann@example.org@dav.example.org/"), why));
        QCOMPARE(both.name, QStringLiteral("ann@example.org"));
        QCOMPARE(both.imap, mail.imap);
        QCOMPARE(both.dav.host(), QStringLiteral("dav.example.org"));
        const accounts::Account other =
            accounts::WithUrl({both}, *accounts::ParseAccountUrl(QStringLiteral("imaps://bob@mail.example.org"), why));
        QCOMPARE(other.name, QStringLiteral("bob@mail.example.org"));
        QVERIFY(other.dav.isEmpty());
    }

    // One person's mail server, or DAV server, is not moved to another host by adding an
    // address: the command refuses before it reads a password, and the account stays as it was.
    void anotherServerOfOneKindIsRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("said");
        QTest::newRow("mail") << QStringLiteral("imaps://ana@b.org")
                              << QStringLiteral(
                                     "The account ana@a.org has its mail server at imaps://ana@a.org "
                                     "already; imaps://ana@b.org would take its place.");
        QTest::newRow("calendars and contacts")
            << QStringLiteral("https://ana@dav.b.org/dav/")
            << QStringLiteral(
                   "The account ana@a.org has its calendar and contacts server at "
                   "https://ana@dav.a.org/ already; https://ana@dav.b.org/dav/ would take its place.");
    }
    void anotherServerOfOneKindIsRefused()
    {
        QFETCH(QString, url);
        QFETCH(QString, said);
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        accounts::Account ana;
        ana.name = QStringLiteral("ana@a.org");
        ana.imap = QUrl(QStringLiteral("imaps://ana@a.org"));
        ana.dav = QUrl(QStringLiteral("https://ana@dav.a.org/"));
        QVERIFY(accounts::WriteAccount(store, ana));
        std::FILE* input = std::tmpfile();
        std::FILE* errors = std::tmpfile();
        QVERIFY(input && errors);
        std::fputs("secret\n", input);
        std::rewind(input);

        QCOMPARE(AddAccountCommand(store, url, input, errors), 2);

        QCOMPARE(std::ftell(input), 0L);  // the password was not read
        std::rewind(errors);
        char text[1024] = {};
        const size_t length = std::fread(text, 1, sizeof text - 1, errors);
        std::fclose(input);
        std::fclose(errors);
        QCOMPARE(QString::fromUtf8(text, static_cast<int>(length)),
                 QStringLiteral("tidewell: ") + said
                     + QStringLiteral(" Remove the account first (--remove-account ana@a.org) to move it.\n"));
        const QList<accounts::Account> stored = accounts::ReadAccounts(store);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().imap, ana.imap);
        QCOMPARE(stored.first().dav, ana.dav);
    }

    void accountOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("account");
        using A = Invocation::Action;
        const QString url = QStringLiteral("imaps://ann@mail.example.org");
        QTest::newRow("add") << QStringList{QStringLiteral("--add-account"), url, QStringLiteral("--password-stdin")}
                             << int(A::AddAccount) << url;
        QTest::newRow("add, stdin first")
            << QStringList{QStringLiteral("--password-stdin"), QStringLiteral("--add-account"), url} << int(A::Error)
            << QString();
        QTest::newRow("add without stdin")
            << QStringList{QStringLiteral("--add-account"), url} << int(A::Error) << QString();
        QTest::newRow("add without address")
            << QStringList{QStringLiteral("--add-account")} << int(A::Error) << QString();
        QTest::newRow("add and more") << QStringList{QStringLiteral("--add-account"), url,
                                                     QStringLiteral("--password-stdin"), QStringLiteral("/export")}
                                      << int(A::Error) << QString();
        QTest::newRow("remove") << QStringList{QStringLiteral("--remove-account"), QStringLiteral("ann@example.org")}
                                << int(A::RemoveAccount) << QStringLiteral("ann@example.org");
    }
    void accountOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, account);
        const Invocation invocation = ParseArguments(arguments);
        QCOMPARE(int(invocation.action), action);
        QCOMPARE(invocation.account, account);
    }

    // How far back the download reaches: the longest period of any profile (the day before its
    // first day, for the servers' own zones); every
    // mail where a profile exports all.
    void periodOfTheProfiles_data()
    {
        QTest::addColumn<QStringList>("profiles");  // "NAME CHECKDATE PERIODS TYPE"
        QTest::addColumn<int>("daysBack");  // -1: everything
        QTest::newRow("no profile") << QStringList() << -1;
        QTest::newRow("one of two months") << QStringList{QStringLiteral("Mail 1 2 months")} << 61;
        QTest::newRow("the longer of two")
            << QStringList{QStringLiteral("A 1 2 days"), QStringLiteral("B 1 1 weeks")} << 7;
        QTest::newRow("one exports all") << QStringList{QStringLiteral("A 1 2 days"), QStringLiteral("B 0 2 days")}
                                         << -1;
        QTest::newRow("a period of nothing") << QStringList{QStringLiteral("A 1 0 days")} << -1;
    }
    void periodOfTheProfiles()
    {
        QFETCH(QStringList, profiles);
        QFETCH(int, daysBack);
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("settings.db")));
        for (const QString& profile : profiles) {
            const QStringList f = profile.split(u' ');
            store.WriteSetting(keys::SectionProfiles, f[0], QString());
            store.WriteSetting(keys::ProfileSection(f[0]), keys::CheckDate.name, f[1]);
            store.WriteSetting(keys::ProfileSection(f[0]), keys::Periods.name, f[2]);
            store.WriteSetting(keys::ProfileSection(f[0]), keys::PeriodType.name, f[3]);
        }
        const QDate today(2027, 1, 5);
        const std::optional<QDate> first = accounts::EarliestProfileDay(store, today);
        if (daysBack < 0)
            QVERIFY(!first);
        else
            QCOMPARE(first, std::optional<QDate>(today.addDays(-daysBack)));
    }

    void folderUpdateIsAllOrNothing()
    {
        QTemporaryDir dir;
        const QString live = dir.path() + QStringLiteral("/imap-INBOX");
        QVERIFY(QDir().mkpath(live + QStringLiteral("/cur")));
        QFile old(live + QStringLiteral("/cur/1.7.tidewell:2,"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old mail\n") > 0);
        old.close();
        QString why;
        {
            // Given up half way: the folder is as it was and nothing is left beside it.
            accounts::FolderUpdate update(live, dir.path() + QStringLiteral("/.staging"));
            QVERIFY(update.Begin(why));
            QVERIFY(update.MakeDir(QStringLiteral("cur")));
            QVERIFY(update.Write(QStringLiteral("cur/2.7.tidewell:2,"), "new mail\n"));
        }
        QCOMPARE(QDir(live + QStringLiteral("/cur")).entryList(QDir::Files),
                 QStringList{QStringLiteral("1.7.tidewell:2,")});
        QCOMPARE(QDir(dir.path() + QStringLiteral("/.staging")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        {
            accounts::FolderUpdate update(live, dir.path() + QStringLiteral("/.staging"));
            QVERIFY(update.Begin(why));
            QVERIFY(update.MakeDir(QStringLiteral("cur")));
            QVERIFY(update.Keep(QStringLiteral("cur/1.7.tidewell:2,"), QStringLiteral("cur/1.7.tidewell:2,S")));
            QVERIFY(update.Write(QStringLiteral("cur/2.7.tidewell:2,"), "new mail\n"));
            QVERIFY2(update.Commit(why), qPrintable(why));
        }
        QCOMPARE(QDir(live + QStringLiteral("/cur")).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("1.7.tidewell:2,S"), QStringLiteral("2.7.tidewell:2,")}));
        QCOMPARE(QDir(dir.path() + QStringLiteral("/.staging")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // What KIO sends the tunnel goes on to the server with the server's own Host; anything KIO
    // never sends, or that would be read two ways, goes nowhere.
    void requestHeadsGetTheServersHost_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("sent");  // empty: refused
        QTest::addColumn<qint64>("body");
        const QByteArray host = "Host: dav.example.org\r\n";
        QTest::newRow("get") << QByteArray("GET /alice/ HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nAccept: */*\r\n\r\n")
                             << "GET /alice/ HTTP/1.1\r\n" + host + "Accept: */*\r\n\r\n"
                             << qint64(0);
        QTest::newRow("body by length") << QByteArray(
            "PROPFIND /a/ HTTP/1.1\r\nDepth: 1\r\nhost: 127.0.0.1\r\nContent-Length: 12\r\n\r\n")
                                        << "PROPFIND /a/ HTTP/1.1\r\n" + host + "Depth: 1\r\nContent-Length: 12\r\n\r\n"
                                        << qint64(12);
        QTest::newRow("no host") << QByteArray("GET / HTTP/1.0\r\n\r\n") << "GET / HTTP/1.0\r\n" + host + "\r\n"
                                 << qint64(0);
        QTest::newRow("host twice") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n") << QByteArray()
                                    << qint64(0);
        QTest::newRow("chunked") << QByteArray("PUT /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << QByteArray()
                                 << qint64(0);
        QTest::newRow("length twice") << QByteArray("PUT /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n")
                                      << QByteArray() << qint64(0);
        QTest::newRow("length not a number")
            << QByteArray("PUT /a HTTP/1.1\r\nContent-Length: +3\r\n\r\n") << QByteArray() << qint64(0);
        QTest::newRow("length negative") << QByteArray("PUT /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << QByteArray()
                                         << qint64(0);
        QTest::newRow("another server") << QByteArray("GET http://elsewhere.test/ HTTP/1.1\r\n\r\n") << QByteArray()
                                        << qint64(0);
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: a\r\n\r\n") << QByteArray() << qint64(0);
        QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nAccept: a\r\n b\r\n\r\n") << QByteArray()
                                       << qint64(0);
        QTest::newRow("no colon") << QByteArray("GET / HTTP/1.1\r\nAccept\r\n\r\n") << QByteArray() << qint64(0);
        QTest::newRow("space before colon")
            << QByteArray("GET / HTTP/1.1\r\nHost : a\r\n\r\n") << QByteArray() << qint64(0);
        QTest::newRow("other version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << QByteArray() << qint64(0);
        QTest::newRow("unended") << QByteArray("GET / HTTP/1.1\r\nAccept: a\r\n") << QByteArray() << qint64(0);
        QTest::newRow("too large") << "GET / HTTP/1.1\r\nX: " + QByteArray(accounts::kMaxRequestHead, 'a') + "\r\n\r\n"
                                   << QByteArray() << qint64(0);
    }
    void requestHeadsGetTheServersHost()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, sent);
        QFETCH(qint64, body);
        QString why;
        const std::optional<accounts::RequestHead> rewritten =
            accounts::RewriteRequestHead(head, accounts::HostHeader(QStringLiteral("dav.example.org"), 443), why);
        if (sent.isEmpty()) {
            QVERIFY2(!rewritten, rewritten ? rewritten->bytes.constData() : "");
            QVERIFY(!why.isEmpty());
            return;
        }
        QVERIFY2(rewritten, qPrintable(why));
        QCOMPARE(rewritten->bytes, sent);
        QCOMPARE(rewritten->bodyBytes, body);
    }

    void hostHeaders_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("https's port") << QStringLiteral("dav.example.org") << 443 << QByteArray("dav.example.org");
        QTest::newRow("own port") << QStringLiteral("dav.example.org") << 8443 << QByteArray("dav.example.org:8443");
        QTest::newRow("IPv6") << QStringLiteral("::1") << 8443 << QByteArray("[::1]:8443");
        QTest::newRow("a name in other letters")
            << QString::fromUtf8("b\xc3\xbc" "cher.de") << 443 << QByteArray("xn--bcher-kva.de");
    }
    void hostHeaders()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QByteArray, header);
        QCOMPARE(accounts::HostHeader(host, static_cast<quint16>(port)), header);
    }
};

QTEST_GUILESS_MAIN(AccountsTest)
#include "tst_accounts.moc"
