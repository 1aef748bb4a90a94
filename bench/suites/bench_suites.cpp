// bench_suites [N]: lists, as `tidewell --list` does, the PIM programs' stores at their largest
// shapes: a Thunderbird profile of N mail accounts of one name, a Claws Mail folder list of N
// mailboxes of one name, an address-book card of 4 x N TYPE parameters, and a profiles.ini of N
// entries (at most 10,000: the list's bound) that name one profile. Prints the time of each in
// milliseconds and the lines listed (default N = 20,000).

#include "app/FolderList.h"
#include "common/ConsoleUi.h"
#include "sources/OpenStores.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

namespace {

using namespace tw;

bool WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

const QByteArray kMail = "From - Mon Jan 06 09:01:00 2025\nSubject: x\n\nx\n";

// A profile whose prefs.js names `accounts` Local Folders accounts, all "Mail".
void MakeAccounts(const QString& root, int accounts)
{
    const QString profile = root + QStringLiteral("/p.default");
    WriteFile(root + QStringLiteral("/profiles.ini"), "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n");
    QByteArray prefs;
    QByteArray list;
    for (int i = 0; i < accounts; ++i) {
        const QByteArray n = QByteArray::number(i);
        list += QByteArray(i > 0 ? ",account" : "account") + n;
        prefs += "user_pref(\"mail.account.account" + n + ".server\", \"server" + n + "\");\n"
                 "user_pref(\"mail.server.server" + n + ".directory-rel\", \"[ProfD]Mail/m" + n + "\");\n"
                 "user_pref(\"mail.server.server" + n + ".name\", \"Mail\");\n"
                 "user_pref(\"mail.server.server" + n + ".type\", \"none\");\n";
        QDir().mkpath(profile + QStringLiteral("/Mail/m") + QString::number(i));
    }
    prefs += "user_pref(\"mail.accountmanager.accounts\", \"" + list + "\");\n";
    WriteFile(profile + QStringLiteral("/prefs.js"), prefs);
}

// A Claws Mail folder list of `mailboxes` MH mailboxes, all "Mailbox".
QString MakeClaws(const QString& home, int mailboxes)
{
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<folderlist>\n";
    for (int i = 0; i < mailboxes; ++i) {
        list += "<folder type=\"mh\" name=\"Mailbox\" path=\"Mail" + QByteArray::number(i) + "\"></folder>\n";
        QDir().mkpath(home + QStringLiteral("/Mail") + QString::number(i));
    }
    list += "</folderlist>\n";
    WriteFile(home + QStringLiteral("/.claws-mail/folderlist.xml"), list);
    return home + QStringLiteral("/.claws-mail");
}

// A profile whose address book holds one card with a phone line of 4 x `types` TYPE values.
void MakeCard(const QString& root, int types)
{
    const QString profile = root + QStringLiteral("/p.default");
    WriteFile(root + QStringLiteral("/profiles.ini"), "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\n");
    WriteFile(profile + QStringLiteral("/prefs.js"), "");
    QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ada\r\nTEL";
    for (int i = 0; i < 4 * types; ++i)
        card += ";type=cell";
    card += ":+1 555 0100\r\nEND:VCARD\r\n";
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(profile + QStringLiteral("/abook.sqlite")).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE properties (card TEXT, name TEXT, value TEXT);", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO properties VALUES ('ada', '_vCard', ?1)", -1, &insert, nullptr);
    sqlite3_bind_text(insert, 1, card.constData(), static_cast<int>(card.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// A profiles.ini of `entries` profiles, every one naming the same directory.
void MakeEntries(const QString& root, int entries)
{
    QByteArray ini;
    for (int i = 0; i < entries; ++i)
        ini += "[Profile" + QByteArray::number(i) + "]\nName=p" + QByteArray::number(i)
               + "\nIsRelative=1\nPath=p.default\n";
    WriteFile(root + QStringLiteral("/profiles.ini"), ini);
    WriteFile(root + QStringLiteral("/p.default/prefs.js"),
              "user_pref(\"mail.accountmanager.localfoldersserver\", \"server1\");\n"
              "user_pref(\"mail.server.server1.directory-rel\", \"[ProfD]Mail/Local Folders\");\n"
              "user_pref(\"mail.server.server1.type\", \"none\");\n");
    WriteFile(root + QStringLiteral("/p.default/Mail/Local Folders/Inbox"), kMail);
}

void Measure(const char* what, const QString& store)
{
    ConsoleUi ui;
    QString listing;
    QTextStream out(&listing);
    QElapsedTimer timer;
    timer.start();
    const bool listed = ListFolders([store] { return outlook::OpenStores({store}); }, ui, out);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("%-40s %10.1f ms  %6lld lines%s\n", what, ms, static_cast<long long>(listing.count(QLatin1Char('\n'))),
                listed ? "" : "  (failed)");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const struct {
        const char* what;
        std::function<QString(const QString&)> make;
    } cases[] = {
        {"accounts of one name",
         [n](const QString& dir) {
             MakeAccounts(dir, n);
             return dir;
         }},
        {"Claws mailboxes of one name",
         [n](const QString& dir) {
             return MakeClaws(dir, n);
         }},
        {"TYPE parameters of one card (4 x N)",
         [n](const QString& dir) {
             MakeCard(dir, n);
             return dir;
         }},
        {"profiles.ini entries of one directory",
         [n](const QString& dir) {
             MakeEntries(dir, std::min(n, 10000));
             return dir;
         }},
    };
    for (const auto& bench : cases) {
        QTemporaryDir dir;
        Measure(bench.what, bench.make(dir.path()));
    }
    return 0;
}
