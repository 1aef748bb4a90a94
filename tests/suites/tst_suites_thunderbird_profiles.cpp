// Thunderbird's profiles as the program finds them: profiles.ini and prefs.js as they may be,
// the stores each profile names and the mail accounts its account manager lists.

#include "sources/OpenStores.h"
#include "sources/suites/Suites.h"
#include "sources/suites/ThunderbirdPrefs.h"
#include "tests/suites/ThunderbirdFixture.h"

#include <QtTest>

using namespace tw;
using namespace tw::test;
using outlook::Prop;

// Tests of the steps that come before any mail or card is read. The two parsers, ParseProfilesIni
// and ParsePrefs, get bytes from memory; the other tests lay out a directory and ask
// ThunderbirdStoresAt, or OpenStores, which stores it holds. ThunderbirdStoresAt has three
// outcomes that are kept apart: no value for a directory that is not Thunderbird's, a list, which
// may be empty, for one that is, and an outlook::Error for a file that is there but cannot be
// read. Each test that needs a directory makes its own.
class TestSuitesThunderbirdProfiles : public QObject {
    Q_OBJECT

private slots:
    void profilesIniListsProfiles_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("expected");  // name=dir relative to the root, or absolute
        // A relative path is joined to the root given to the parser; the test takes that root off
        // again, which leaves "ab.default".
        QTest::newRow("relative") << QByteArray("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=ab.default\nDefault=1\n")
                                  << QStringList{QStringLiteral("default=ab.default")};
        // The comma belongs to the path. An ini reader that takes commas as list separators, as
        // QSettings does, would split it. The lines end in CR LF, and no CR may stay on a value.
        QTest::newRow("absolute, comma in the path")
            << QByteArray("[Profile0]\r\nName=Work\r\nIsRelative=0\r\nPath=/srv/tb/work, old\r\n")
            << QStringList{QStringLiteral("Work=/srv/tb/work, old")};
        // Profiles come in the order of the file and not of their numbers: Profile1 stands first
        // and is listed first. The install section has a Default but describes no profile.
        QTest::newRow("several, install sections left out")
            << QByteArray("[Install4F96D1932A9F858E]\nDefault=x.default-release\n[Profile1]\nName=work\nIsRelative=1\nPath=w.work\n"
                          "[Profile0]\nName=home\nIsRelative=1\nPath=Profiles/h.home\n")
            << QStringList{QStringLiteral("work=w.work"), QStringLiteral("home=Profiles/h.home")};
        // A section without a path is dropped, as there is nothing to open; one without a name is
        // called by its path, "p.unnamed".
        QTest::newRow("no path, no name") << QByteArray("[Profile0]\nName=lost\n[Profile1]\nIsRelative=1\nPath=p.unnamed\n")
                                          << QStringList{QStringLiteral("p.unnamed=p.unnamed")};
    }
    void profilesIniListsProfiles()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, expected);
        QStringList seen;
        // The root need not exist: the parser only joins texts, so this test touches no disk.
        for (const suites::ThunderbirdProfile& profile : suites::ParseProfilesIni(ini, QStringLiteral("/root/.thunderbird"))) {
            QString dir = profile.dir;
            // An absolute path outside the root is left whole by this, so the expected text also
            // shows which kind of path was read.
            dir.remove(QStringLiteral("/root/.thunderbird/"));
            seen << profile.name + QLatin1Char('=') + dir;
        }
        QCOMPARE(seen, expected);
    }

    void profilesNameTheirStores_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("stores");
        // The copied fixture's profile directory has this name, so each row that starts with this
        // section has one profile that can be read.
        const QByteArray fixture = "[Profile0]\nName=default\nIsRelative=1\nPath=fx1a2b3c.default\n";
        QTest::newRow("one") << fixture << QStringList{QStringLiteral("Thunderbird")};
        // With two stores each name carries its profile's, to tell them apart. @ROOT@ stands for
        // the temporary directory, which does not exist yet when the rows are made; the test puts
        // it in.
        QTest::newRow("two") << fixture + "[Profile1]\nName=work\nIsRelative=0\nPath=@ROOT@/elsewhere/work\n"
                             << QStringList{QStringLiteral("Thunderbird (default)"), QStringLiteral("Thunderbird (work)")};
        // A profile whose directory is gone gives no store and is not counted either: the one that
        // is left keeps the bare name.
        QTest::newRow("missing profile directory")
            << fixture + "[Profile1]\nName=gone\nIsRelative=1\nPath=gone.default\n" << QStringList{QStringLiteral("Thunderbird")};
        // The list is empty, yet the test still requires a value: a profiles.ini marks the place
        // as Thunderbird's even if none of its profiles is there.
        QTest::newRow("no usable profile") << QByteArray("[Profile0]\nName=gone\nIsRelative=1\nPath=gone.default\n") << QStringList{};
        // Profiles that name one directory are one store, named as when it is listed once.
        QTest::newRow("one directory, relative and absolute")
            << fixture + "[Profile1]\nName=again\nIsRelative=0\nPath=@ROOT@/fx1a2b3c.default/\n"
            << QStringList{QStringLiteral("Thunderbird")};
        // Three entries but two stores: the link leads to the directory already listed, and the
        // first entry's name, "default", is kept over "linked".
        QTest::newRow("one directory and a link to it")
            << fixture + "[Profile1]\nName=linked\nIsRelative=1\nPath=link.default\n[Profile2]\nName=work\nIsRelative=0\nPath=@ROOT@/elsewhere/work\n"
            << QStringList{QStringLiteral("Thunderbird (default)"), QStringLiteral("Thunderbird (work)")};
        // The names p0 to p9999 all lead to one directory. One store has to come out, with the
        // bare name, however long the list is.
        QByteArray many;
        for (int i = 0; i < 10000; ++i)
            many += "[Profile" + QByteArray::number(i) + "]\nName=p" + QByteArray::number(i)
                    + "\nIsRelative=1\nPath=fx1a2b3c.default\n";
        QTest::newRow("ten thousand entries of one directory") << many << QStringList{QStringLiteral("Thunderbird")};
    }
    void profilesNameTheirStores()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, stores);
        QTemporaryDir dir;
        CopyFixture(dir.path());
        // A second profile of a Local Folders account only.
        WriteFile(dir.path() + QStringLiteral("/elsewhere/work/prefs.js"),
                  "user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");\n"
                  "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local Folders\");\n"
                  "user_pref(\"mail.server.server1.name\", \"Local Folders\");\n"
                  "user_pref(\"mail.server.server1.type\", \"none\");\n");
        WriteFile(dir.path() + QStringLiteral("/elsewhere/work/Mail/Local Folders/Inbox"), "From - Mon Jan 06 09:01:00 2025\nSubject: x\n\nx\n");
        // Link and second profile are made for every row; they count only where the row's
        // profiles.ini names them.
        QVERIFY(QFile::link(dir.path() + QStringLiteral("/fx1a2b3c.default"),
                            dir.path() + QStringLiteral("/link.default")));
        ini.replace("@ROOT@", QFile::encodeName(dir.path()));
        // Replaces the fixture's own profiles.ini, so the row alone decides which profiles are
        // listed.
        WriteFile(dir.path() + QStringLiteral("/profiles.ini"), ini);
        const suites::SuiteStores found = suites::ThunderbirdStoresAt(dir.path());
        // Checked before the names, because no value and an empty list would otherwise both end as
        // no names.
        QVERIFY(found.has_value());
        QStringList names;
        for (const pimdir::StoreLayout& layout : *found)
            names << layout.name;
        QCOMPARE(names, stores);
    }

    // profiles.ini and prefs.js alike: one that is larger than Thunderbird writes, or cannot be
    // read (a link round in a loop or to nothing), is said, never cut short or taken as absent.
    void profileFilesThatCannotBeReadAreSaid_data()
    {
        // A row gives the file, the way it is spoiled and a piece of the message expected, which
        // includes the bound where size is the reason.
        QTest::addColumn<QString>("file");  // below the Thunderbird directory
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        const QString ini = QStringLiteral("profiles.ini");
        const QString prefs = kProfile + QStringLiteral("/prefs.js");
        QTest::newRow("profiles.ini over 1 MB")
            << ini << QStringLiteral("large") << QStringLiteral("is larger than 1 MB");
        QTest::newRow("prefs.js over 16 MB")
            << prefs << QStringLiteral("large") << QStringLiteral("are larger than 16 MB");
        QTest::newRow("prefs.js a link in a loop")
            << prefs << QStringLiteral("loop") << QStringLiteral("cannot be read");
        QTest::newRow("prefs.js a link to nothing")
            << prefs << QStringLiteral("dangling") << QStringLiteral("cannot be read");
    }
    void profileFilesThatCannotBeReadAreSaid()
    {
        QFETCH(QString, file);
        QFETCH(QString, damage);
        QFETCH(QString, said);
        QTemporaryDir dir;
        CopyFixture(dir.path());
        const QString path = dir.path() + QLatin1Char('/') + file;
        if (damage == QLatin1String("large")) {
            // The file as it was, then more of what it holds until it is past its bound: a
            // second profile after the first MB is lost when the list is cut there.
            QFile in(path);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QByteArray text = in.readAll();
            in.close();
            // The bounds are 1048576 bytes for profiles.ini and 16777216 for prefs.js; the loop
            // below stops at the first size above them.
            const qint64 bound = file == QLatin1String("profiles.ini") ? 1 << 20 : 16 << 20;
            // The filler is valid text of the file's own kind, so that size is the only thing
            // wrong with it.
            const QByteArray filler = file == QLatin1String("profiles.ini")
                                          ? QByteArray("[General]\nStartWithLastProfile=1\n")
                                          : QByteArray("user_pref(\"a.b\", 1);\n");
            while (text.size() <= bound)
                text += filler;
            text += "[Profile9]\nName=late\nIsRelative=1\nPath=late.default\n";
            WriteFile(path, text);
        } else {
            // The real file has to go first, as a link cannot be made under a name that is taken.
            QVERIFY(QFile::remove(path));
            // The first argument is what the link points to: itself for the loop, and for the
            // other case a name that does not exist. Either way the name is there but cannot be
            // opened.
            QVERIFY(QFile::link(damage == QLatin1String("loop") ? path : path + QStringLiteral(".gone"), path));
        }
        try {
            const suites::SuiteStores found = suites::ThunderbirdStoresAt(dir.path());
            // Reached only if no error was thrown. No value is shown as 0 stores here.
            QFAIL(qPrintable(QStringLiteral("read %1 stores").arg(found ? found->size() : 0)));
        } catch (const outlook::Error& error) {
            // The message has to name the full path as well as the reason, since a user with
            // several profiles needs to know which file is meant.
            QVERIFY2(error.Description().contains(path) && error.Description().contains(said),
                     qPrintable(error.Description()));
        }
    }

    // A profile named by itself is the store its Thunderbird directory shows, so naming both
    // gives it once; a browser's profile (a prefs.js and nothing of Thunderbird's) is no place
    // of Thunderbird's.
    void profileNamedByItselfIsTheSameStore()
    {
        QTemporaryDir dir;
        const QString profile = CopyFixture(dir.path());
        // Three ways to the same profile: the directory above it, the profile and a mail directory
        // inside it. One store has to come out, under the name it has when the directory alone is
        // opened.
        auto app = outlook::OpenStores({dir.path(), profile, profile + QStringLiteral("/Mail/Local Folders")});
        QCOMPARE(app->SessionFolders()->Names(), QStringList{QStringLiteral("Thunderbird")});
        // A prefs.js by itself is not enough to make a directory a Thunderbird profile.
        WriteFile(dir.path() + QStringLiteral("/browser/prefs.js"), "user_pref(\"browser.startup.page\", 3);\n");
        QVERIFY(!suites::ThunderbirdStoresAt(dir.path() + QStringLiteral("/browser")).has_value());
        // A directory inside a profile is no place of its own for this function either, although
        // OpenStores takes a path that lies deeper still, as above.
        QVERIFY(!suites::ThunderbirdStoresAt(profile + QStringLiteral("/Mail")).has_value());
    }

    void prefsLinesAreReadNeverRun_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Values are compared as texts, numbers and booleans too. The dash stands for a pref that
        // was not set, which an empty text could not tell from one set to nothing.
        QTest::addColumn<QString>("value");  // of the pref "a"; "-" for none
        QTest::newRow("string") << QByteArray("user_pref(\"a\", \"Home\");") << QStringLiteral("Home");
        // Two layers of escapes: C++ takes off the first, so the line in the file reads \"hi\" and
        // C:\\x, and the parser takes off the second.
        QTest::newRow("quote and backslash") << QByteArray("user_pref(\"a\", \"say \\\"hi\\\" C:\\\\x\");") << QStringLiteral("say \"hi\" C:\\x");
        QTest::newRow("unicode escapes") << QByteArray("user_pref(\"a\", \"Caf\\u00e9 \\ud83d\\ude00 \\x41\");")
                                         << QStringLiteral("Caf\u00e9 \U0001F600 A");
        QTest::newRow("utf-8 as written") << QByteArray("user_pref(\"a\", \"B\xc3\xbcro\");") << QStringLiteral("B\u00fcro");
        QTest::newRow("newline escape") << QByteArray("user_pref(\"a\", \"one\\ntwo\");") << QStringLiteral("one\ntwo");
        QTest::newRow("number") << QByteArray("user_pref(\"a\", -42);") << QStringLiteral("-42");
        QTest::newRow("boolean, spaces") << QByteArray("  user_pref ( \"a\" ,true ) ;") << QStringLiteral("true");
        QTest::newRow("comment") << QByteArray("// user_pref(\"a\", 1);") << QStringLiteral("-");
        // Only user_pref sets a value; pref, the form used for defaults, is passed over.
        QTest::newRow("default pref") << QByteArray("pref(\"a\", 1);") << QStringLiteral("-");
        QTest::newRow("no semicolon") << QByteArray("user_pref(\"a\", 1)") << QStringLiteral("-");
        QTest::newRow("unended string") << QByteArray("user_pref(\"a\", \"open);") << QStringLiteral("-");
        // An argument that is neither a string, a number nor a boolean makes the line count for
        // nothing; no part of it is taken as the value.
        QTest::newRow("code") << QByteArray("user_pref(\"a\", eval(\"x\"));") << QStringLiteral("-");
        QTest::newRow("later line wins") << QByteArray("user_pref(\"a\", 1);\nuser_pref(\"a\", 2);") << QStringLiteral("2");
    }
    void prefsLinesAreReadNeverRun()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        // The line stands between two good ones, which are checked below: a broken line, above all
        // a string that never ends, must not swallow the one after it or undo the one before.
        const suites::Prefs prefs = suites::ParsePrefs("user_pref(\"b\", \"before\");\n" + line + "\nuser_pref(\"c\", 3);\n");
        const auto found = prefs.find(QStringLiteral("a"));
        QCOMPARE(found == prefs.end() ? QStringLiteral("-") : found->second, value);
        QCOMPARE(prefs.at(QStringLiteral("b")), QStringLiteral("before"));
        QCOMPARE(prefs.at(QStringLiteral("c")), QStringLiteral("3"));
    }

    // IMAP accounts' offline copies under ImapMail, found where prefs.js names no directory;
    // news and feed accounts are not read.
    void mailAccountsFollowTheAccountManager()
    {
        QTemporaryDir dir;
        const QString profile = dir.path();
        // Four accounts, each leading to its server by way of mail.account. They are listed out of
        // number order to show that the list decides. Server 3 names no directory, server 4 has no
        // name and gives an absolute directory, and server 2 is a news account.
        WriteFile(profile + QStringLiteral("/prefs.js"),
                  "user_pref(\"mail.accountmanager.accounts\", \"account3,account4,account1,account2\");\n"
                  "user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");\n"
                  "user_pref(\"mail.account.account1.server\", \"server1\");\n"
                  "user_pref(\"mail.account.account2.server\", \"server2\");\n"
                  "user_pref(\"mail.account.account3.server\", \"server3\");\n"
                  "user_pref(\"mail.account.account4.server\", \"server4\");\n"
                  "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local Folders\");\n"
                  "user_pref(\"mail.server.server1.name\", \"Local Folders\");\n"
                  "user_pref(\"mail.server.server1.type\", \"none\");\n"
                  "user_pref(\"mail.server.server2.hostname\", \"news.example.org\");\n"
                  "user_pref(\"mail.server.server2.type\", \"nntp\");\n"
                  "user_pref(\"mail.server.server3.hostname\", \"imap.example.org\");\n"
                  "user_pref(\"mail.server.server3.name\", \"Work \\\"IMAP\\\"\");\n"
                  "user_pref(\"mail.server.server3.type\", \"imap\");\n"
                  "user_pref(\"mail.server.server4.hostname\", \"pop.example.org\");\n"
                  "user_pref(\"mail.server.server4.userName\", \"eve\");\n"
                  "user_pref(\"mail.server.server4.directory\", \"" + QFile::encodeName(profile) + "/elsewhere/pop\");\n"
                  "user_pref(\"mail.server.server4.type\", \"pop3\");\n");
        const QByteArray mail = "From - Mon Jan 06 09:01:00 2025\nSubject: x\n\nx\n";
        WriteFile(profile + QStringLiteral("/ImapMail/imap.example.org/INBOX"), mail);
        WriteFile(profile + QStringLiteral("/elsewhere/pop/Inbox"), mail);
        WriteFile(profile + QStringLiteral("/Mail/Local Folders/Inbox"), mail);
        // The news account has a readable file on disk, so its absence from the result comes from
        // its type and not from a missing directory.
        WriteFile(profile + QStringLiteral("/Mail/news.example.org/group"), mail);
        const suites::SuiteStores found = suites::ThunderbirdStoresAt(profile);
        QVERIFY(found && found->size() == 1);
        QStringList parts;
        for (const pimdir::StorePart& part : found->front().parts)
            parts << part.name + QLatin1Char('=') + QDir(profile).relativeFilePath(part.path);
        QCOMPARE(parts, (QStringList{QStringLiteral("Work \"IMAP\"=ImapMail/imap.example.org"),
                                     QStringLiteral("eve@pop.example.org=elsewhere/pop"),
                                     QStringLiteral("Local Folders=Mail/Local Folders")}));
    }
};

// This source has a main of its own, as the other test source does, so the two are built as
// separate programs.
QTEST_GUILESS_MAIN(TestSuitesThunderbirdProfiles)
#include "tst_suites_thunderbird_profiles.moc"
