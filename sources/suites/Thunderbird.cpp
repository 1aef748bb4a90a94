#include "sources/suites/Suites.h"
#include "sources/suites/PartNames.h"
#include "sources/suites/ThunderbirdPrefs.h"
#include "sources/suites/ThunderbirdTables.h"

#include "outlook/Outlook.h"
#include "sources/formats/FileItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace tw::suites {

namespace {

// profiles.ini holds a few lines per profile; a larger file is none Thunderbird wrote.
constexpr qint64 kMaxProfilesIniBytes = 1024 * 1024;

const QString kStoreName = QStringLiteral("Thunderbird");

QString Pref(const Prefs& prefs, const QString& name)
{
    const auto found = prefs.find(name);
    return found != prefs.end() ? found->second : QString();
}

// A directory a pref names: relative to the profile ("[ProfD]Mail/Local Folders", as
// Thunderbird writes it so that a profile can move), else as written.
QString PrefDirectory(const Prefs& prefs, const QString& name, const QString& profileDir)
{
    const QString relative = Pref(prefs, name + QStringLiteral("-rel"));
    if (relative.startsWith(QLatin1String("[ProfD]")))
        return QDir::cleanPath(profileDir + QLatin1Char('/') + relative.mid(7));
    return Pref(prefs, name);
}

// The mail accounts' directories, in the account manager's order, Local Folders where the
// account list has it (else last). Accounts of news and feeds are not mail of the user's.
void AddMailAccounts(const Prefs& prefs, const QString& profileDir, pimdir::StoreLayout& layout)
{
    QStringList servers;
    for (const QString& account : Pref(prefs, QStringLiteral("mail.accountmanager.accounts")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        servers << Pref(prefs, QStringLiteral("mail.account.%1.server").arg(account.trimmed()));
    servers << Pref(prefs, QStringLiteral("mail.accountmanager.localfoldersserver"));
    servers.removeAll(QString());
    servers.removeDuplicates();
    for (const QString& server : servers) {
        const QString key = QStringLiteral("mail.server.%1.").arg(server);
        const QString type = Pref(prefs, key + QStringLiteral("type"));
        if (type != QLatin1String("none") && type != QLatin1String("pop3") && type != QLatin1String("imap")
            && type != QLatin1String("movemail"))
            continue;
        const QString host = Pref(prefs, key + QStringLiteral("hostname"));
        QString dir = PrefDirectory(prefs, key + QStringLiteral("directory"), profileDir);
        if (dir.isEmpty() && !host.isEmpty())
            dir = profileDir + (type == QLatin1String("imap") ? QStringLiteral("/ImapMail/") : QStringLiteral("/Mail/")) + host;
        if (dir.isEmpty() || !QFileInfo(dir).isDir())
            continue;  // an account Thunderbird has not yet kept any mail of
        QString name = Pref(prefs, key + QStringLiteral("name"));
        if (name.isEmpty()) {
            const QString user = Pref(prefs, key + QStringLiteral("userName"));
            name = user.isEmpty() ? host : user + QLatin1Char('@') + host;
        }
        layout.parts.push_back({name, dir, nullptr, ItemKind::Mail});
        layout.covers << dir;
    }
}

// The address books: the Personal Address Book, the others prefs.js names (local ones and the
// copies Thunderbird keeps of CardDAV books), then Collected Addresses.
void AddAddressBooks(const Prefs& prefs, const QString& profileDir, const std::shared_ptr<DatabaseCopies>& copies,
                     pimdir::StoreLayout& layout)
{
    struct Book {
        QString key, name, file;
    };
    std::vector<Book> books{{QStringLiteral("pab"), QStringLiteral("Personal Address Book"), QStringLiteral("abook.sqlite")}};
    const Book collected{QStringLiteral("history"), QStringLiteral("Collected Addresses"), QStringLiteral("history.sqlite")};
    const QString prefix = QStringLiteral("ldap_2.servers.");
    for (auto it = prefs.lower_bound(prefix); it != prefs.end() && it->first.startsWith(prefix); ++it) {
        if (!it->first.endsWith(QLatin1String(".filename")))
            continue;
        const QString key = it->first.mid(prefix.size(), it->first.size() - prefix.size() - 9);
        const QString type = Pref(prefs, prefix + key + QStringLiteral(".dirType"));
        if (key == QLatin1String("pab") || key == QLatin1String("history") || key.contains(QLatin1Char('.'))
            || (type != QLatin1String("101") && type != QLatin1String("102")))
            continue;
        books.push_back({key, key, it->second});
    }
    books.push_back(collected);
    for (Book& book : books) {
        const QString file = Pref(prefs, prefix + book.key + QStringLiteral(".filename"));
        if (!file.isEmpty())
            book.file = file;
        const QString name = Pref(prefs, prefix + book.key + QStringLiteral(".description"));
        if (!name.isEmpty())
            book.name = name;
        // Only a file of the profile itself: the name comes from prefs.js.
        if (book.file.contains(QLatin1Char('/')) || book.file.startsWith(QLatin1Char('.')))
            continue;
        const QString path = profileDir + QLatin1Char('/') + book.file;
        if (!QFileInfo(path).isFile())
            continue;
        auto table = std::make_shared<pimdir::EntryTable>();
        table->file = path;
        table->vcard = true;
        table->read = [path, copies] { return AddressBookCards(path, copies.get()); };
        table->leftOut = LogLeftOutOf(path, copies);
        layout.parts.push_back({book.name, QString(), std::move(table), ItemKind::Contact});
    }
}

std::shared_ptr<const pimdir::EntryTable> CalendarTable(const QString& file,
                                                        std::function<std::vector<QByteArray>()> read,
                                                        std::function<QString()> leftOut = {})
{
    auto table = std::make_shared<pimdir::EntryTable>();
    table->file = file;
    table->read = std::move(read);
    table->leftOut = std::move(leftOut);
    return table;
}

// Whether a calendar's tasks get a folder beside its events. A calendar that cannot be read
// gets none: its events' folder is shown as unreadable, and costs only itself.
bool ReadableWithTasks(const std::function<bool()>& hasTasks)
{
    try {
        return hasTasks();
    } catch (const outlook::Error&) {
        return false;
    }
}

// The calendars, in the order the calendar list shows them: each one's events, and its tasks
// as a folder beside when it has any. A calendar Thunderbird keeps on a server is not read.
void AddCalendars(const Prefs& prefs, const QString& profileDir, const std::shared_ptr<DatabaseCopies>& copies,
                  pimdir::StoreLayout& layout)
{
    const QString prefix = QStringLiteral("calendar.registry.");
    QStringList ids = Pref(prefs, QStringLiteral("calendar.list.sortOrder")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (auto it = prefs.lower_bound(prefix); it != prefs.end() && it->first.startsWith(prefix); ++it)
        if (it->first.endsWith(QLatin1String(".type")))
            ids << it->first.mid(prefix.size(), it->first.size() - prefix.size() - 5);
    ids.removeDuplicates();
    const QString local = profileDir + QStringLiteral("/calendar-data/local.sqlite");
    for (const QString& id : ids) {
        const QString type = Pref(prefs, prefix + id + QStringLiteral(".type"));
        QString name = Pref(prefs, prefix + id + QStringLiteral(".name"));
        if (name.isEmpty())
            name = QStringLiteral("Calendar");
        const QString tasks = name + QStringLiteral(" (Tasks)");
        if (type == QLatin1String("storage")) {
            if (!QFileInfo(local).isFile())
                continue;
            layout.parts.push_back(
                {name, QString(),
                 CalendarTable(
                     local,
                     [local, id, copies] { return CalendarItems(local, id, ItemKind::Appointment, copies.get()); },
                     LogLeftOutOf(local, copies)),
                 ItemKind::Appointment});
            if (ReadableWithTasks([&] { return CalendarHasTasks(local, id, copies.get()); }))
                layout.parts.push_back(
                    {tasks, QString(),
                     CalendarTable(
                         local, [local, id, copies] { return CalendarItems(local, id, ItemKind::Task, copies.get()); },
                         LogLeftOutOf(local, copies)),
                     ItemKind::Task});
        } else if (type == QLatin1String("ics")) {
            const QUrl uri(Pref(prefs, prefix + id + QStringLiteral(".uri")));
            const QString file = uri.isLocalFile() ? uri.toLocalFile() : QString();
            if (file.isEmpty() || !QFileInfo(file).isFile())
                continue;
            layout.parts.push_back({name, QString(), CalendarTable(file, [file] { return CalendarFileItems(file, ItemKind::Appointment); }),
                                    ItemKind::Appointment});
            if (ReadableWithTasks([&] { return !CalendarFileItems(file, ItemKind::Task).empty(); }))
                layout.parts.push_back({tasks, QString(), CalendarTable(file, [file] { return CalendarFileItems(file, ItemKind::Task); }),
                                        ItemKind::Task});
        }
    }
}

// What Thunderbird's own views call each kind, to tell an address book and a calendar of one name apart.
QString Heading(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Contact: return QStringLiteral("Address Book");
    case ItemKind::Appointment: return QStringLiteral("Calendar");
    case ItemKind::Task: return QStringLiteral("Tasks");
    default: return {};
    }
}

std::optional<pimdir::StoreLayout> ProfileLayout(const QString& storeName, const QString& profileDir)
{
    if (!QFileInfo(profileDir).isDir())
        return std::nullopt;
    const Prefs prefs = ReadPrefs(profileDir);
    pimdir::StoreLayout layout{storeName, {}, {profileDir}};
    AddMailAccounts(prefs, profileDir, layout);
    // Each database of the profile is copied once, however many of its folders read it.
    const auto copies = std::make_shared<DatabaseCopies>();
    AddAddressBooks(prefs, profileDir, copies, layout);
    AddCalendars(prefs, profileDir, copies, layout);
    TellSharedNamesApart(layout.parts, Heading);
    if (layout.parts.empty())
        return std::nullopt;
    return layout;
}

std::vector<ThunderbirdProfile> ProfilesAt(const QString& root)
{
    const QString path = root + QStringLiteral("/profiles.ini");
    QFile file;
    QString why;
    if (!pimdir::OpenRegular(file, path, why))
        throw outlook::Error(QStringLiteral("The Thunderbird profile list %1 cannot be read: %2").arg(path, why));
    if (file.size() > kMaxProfilesIniBytes)
        throw outlook::Error(QStringLiteral("The Thunderbird profile list %1 is larger than %2 MB.")
                                 .arg(path)
                                 .arg(kMaxProfilesIniBytes / (1024 * 1024)));
    return ParseProfilesIni(file.read(kMaxProfilesIniBytes), root);
}

// Fails with the reasons when every store cannot be read: nothing of the place can be shown.
void RefuseWhenNoneReadable(const std::vector<pimdir::StoreLayout>& stores)
{
    QStringList reasons;
    for (const pimdir::StoreLayout& layout : stores)
        if (!layout.unreadable.isEmpty())
            reasons << layout.unreadable;
    if (!stores.empty() && static_cast<size_t>(reasons.size()) == stores.size())
        throw outlook::Error(reasons.join(QLatin1Char('\n')));
}

// Every profile of a Thunderbird directory that holds any data, named after the program, and
// after the profile too where there are several. A profile whose settings cannot be read is
// a store that says so, beside the others, unless none can be read.
std::vector<pimdir::StoreLayout> StoresOfRoot(const QString& root)
{
    std::vector<pimdir::StoreLayout> stores;
    std::vector<QString> names;
    QSet<QString> dirs;  // a directory several profiles name is one store, the first's
    for (const ThunderbirdProfile& profile : ProfilesAt(root)) {
        const QString canonical = QFileInfo(profile.dir).canonicalFilePath();
        if (!canonical.isEmpty()) {
            if (dirs.contains(canonical))
                continue;
            dirs.insert(canonical);
        }
        try {
            if (std::optional<pimdir::StoreLayout> layout = ProfileLayout(kStoreName, profile.dir)) {
                stores.push_back(std::move(*layout));
                names.push_back(profile.name);
            }
        } catch (const outlook::Error& error) {
            // Counted among the stores, so that the others keep their names while it cannot be read.
            stores.push_back({kStoreName, {}, {profile.dir}, error.Description()});
            names.push_back(profile.name);
        }
    }
    RefuseWhenNoneReadable(stores);
    if (stores.size() > 1)
        for (size_t i = 0; i < stores.size(); ++i)
            stores[i].name = QStringLiteral("%1 (%2)").arg(kStoreName, names[i]);
    return stores;
}

// A profile's own directory: prefs.js, and some of Thunderbird's data beside it (a browser's
// profile has a prefs.js too).
bool IsProfileDir(const QString& dir)
{
    if (!QFileInfo(dir + QStringLiteral("/prefs.js")).isFile())
        return false;
    for (const char* own : {"abook.sqlite", "calendar-data", "Mail", "ImapMail"})
        if (QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(own)))
            return true;
    return false;
}

}  // namespace

SuiteStores ThunderbirdStoresAt(const QString& path)
{
    const QString dir = QDir::cleanPath(path);
    if (QFileInfo(dir + QStringLiteral("/profiles.ini")).isFile())
        return StoresOfRoot(dir);
    if (!IsProfileDir(dir))
        return std::nullopt;
    // A profile named by itself is the store its Thunderbird directory shows of it, so that the
    // two are one store when both are listed.
    const QString parent = QFileInfo(dir).absolutePath();
    if (QFileInfo(parent + QStringLiteral("/profiles.ini")).isFile()) {
        const QString canonical = QFileInfo(dir).canonicalFilePath();
        for (pimdir::StoreLayout& layout : StoresOfRoot(parent))
            if (!layout.covers.isEmpty() && QFileInfo(layout.covers.front()).canonicalFilePath() == canonical) {
                std::vector<pimdir::StoreLayout> stores{std::move(layout)};
                RefuseWhenNoneReadable(stores);
                return stores;
            }
    }
    std::vector<pimdir::StoreLayout> stores;
    if (std::optional<pimdir::StoreLayout> layout = ProfileLayout(kStoreName, dir))
        stores.push_back(std::move(*layout));
    return stores;
}

}  // namespace tw::suites
