#include "sources/suites/Suites.h"
#include "sources/suites/PartNames.h"
#include "sources/suites/ThunderbirdPrefs.h"
#include "sources/suites/ThunderbirdTables.h"

#include "outlook/Outlook.h"
#include "sources/formats/FileItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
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

// folderCache.json: what Thunderbird knows of each folder, keyed by its summary file's path.
// Larger than any Thunderbird writes for a profile of ten thousand folders.
constexpr qint64 kMaxFolderCacheBytes = 64 * 1024 * 1024;
// nsMsgFolderFlags::Offline: the folder's mail is kept for offline use.
constexpr qint64 kOfflineFlag = 0x08000000;

struct CachedFolder {
    QString onlineName;  // the folder's full name on the server
    QChar delimiter = QLatin1Char('/');
    qint64 flags = 0;
};

// The cache's entries by their summary's path below the profile ("ImapMail/host/INBOX.msf"), so
// that a profile moved or copied elsewhere still finds them.
using FolderCache = std::map<QString, CachedFolder>;

FolderCache ReadFolderCache(const QString& profileDir)
{
    FolderCache cache;
    QFile file;
    QString why;
    if (!pimdir::OpenRegular(file, profileDir + QStringLiteral("/folderCache.json"), why)
        || file.size() > kMaxFolderCacheBytes)
        return cache;  // Thunderbird rebuilds it; the folders are then named by their files
    const QJsonObject entries = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString key = QDir::fromNativeSeparators(it.key());
        const qsizetype below = key.indexOf(QLatin1String("/ImapMail/"));
        const QJsonObject entry = it.value().toObject();
        CachedFolder folder;
        folder.onlineName = entry.value(QLatin1String("onlineName")).toString();
        const int delimiter = entry.value(QLatin1String("hierDelim")).toInt('/');
        if (delimiter > 0 && delimiter < 128)
            folder.delimiter = QChar(delimiter);
        folder.flags = static_cast<qint64>(entry.value(QLatin1String("flags")).toDouble());
        cache[below >= 0 ? key.mid(below + 1) : key] = folder;
    }
    return cache;
}

QString BelowProfile(const QString& profileDir, const QString& path)
{
    const QString relative = QDir(profileDir).relativeFilePath(path);
    return relative.startsWith(QLatin1String("../")) ? path : relative;
}

// The folders of an IMAP account's directory as Thunderbird keeps them: a summary NAME.msf for
// each folder it knows, the mbox file (or Maildir) NAME beside it where the folder's mail is kept
// for offline use, its subfolders in NAME.sbd. Each is named as the server names it (its onlineName: the
// file may be named otherwise, as INBOX-1). A folder of no mbox file holds no mail here; where
// offline use is off for it, its note says so.
std::vector<pimdir::StorePart> ImapFolders(const QString& dir, const QString& profileDir, const FolderCache& cache,
                                           int depth = 0)
{
    std::vector<pimdir::StorePart> parts;
    if (depth > 64)
        return parts;
    QStringList names;
    const QDir listing(dir);
    for (const QFileInfo& entry :
         listing.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString name = entry.fileName();
        if (entry.isFile() && name.endsWith(QLatin1String(".msf")))
            names << name.chopped(4);
        else if (entry.isDir() && name.endsWith(QLatin1String(".sbd")))
            names << name.chopped(4);
    }
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    for (const QString& name : names) {
        const QString file = dir + QLatin1Char('/') + name;
        const auto cached = cache.find(BelowProfile(profileDir, file + QStringLiteral(".msf")));
        pimdir::StorePart part;
        part.name = name;
        part.kind = ItemKind::Mail;
        if (cached != cache.end() && !cached->second.onlineName.isEmpty())
            part.name = cached->second.onlineName.section(cached->second.delimiter, -1);
        const QFileInfo kept(file);
        if (kept.isFile() || kept.isDir())  // an mbox file, or a Maildir with the Maildir store
            part.path = file;
        else if (cached != cache.end() && !(cached->second.flags & kOfflineFlag))
            part.note = QStringLiteral("offline use is off for it in Thunderbird: its mail stays on the server");
        const QString sub = file + QStringLiteral(".sbd");
        if (QFileInfo(sub).isDir())
            part.parts = ImapFolders(sub, profileDir, cache, depth + 1);
        parts.push_back(std::move(part));
    }
    return parts;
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
    const FolderCache cache = ReadFolderCache(profileDir);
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
        pimdir::StorePart account{name, dir, nullptr, ItemKind::Mail};
        // Named as the server names them, the folders never kept offline among them; a
        // directory of no summaries is read as any directory of mbox files.
        if (type == QLatin1String("imap"))
            account.parts = ImapFolders(dir, profileDir, cache);
        layout.parts.push_back(std::move(account));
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

// Whether Thunderbird keeps a copy of the calendar in calendar-data/cache.sqlite: a CalDAV
// calendar, or an iCalendar file on a server, with offline support on.
bool IsCachedCalendar(const Prefs& prefs, const QString& key, const QString& type)
{
    if (Pref(prefs, key + QStringLiteral("cache.enabled")) != QLatin1String("true"))
        return false;
    return type == QLatin1String("caldav") || type == QLatin1String("ics") || type == QLatin1String("icalendar");
}

// The calendars, in the order the calendar list shows them: each one's events, and its tasks
// as a folder beside when it has any. Those kept on a server are read from Thunderbird's
// offline copy; one without that copy is not read.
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
    const QString cached = profileDir + QStringLiteral("/calendar-data/cache.sqlite");
    for (const QString& id : ids) {
        const QString type = Pref(prefs, prefix + id + QStringLiteral(".type"));
        const QUrl uri(Pref(prefs, prefix + id + QStringLiteral(".uri")));
        QString name = Pref(prefs, prefix + id + QStringLiteral(".name"));
        if (name.isEmpty())
            name = QStringLiteral("Calendar");
        const QString tasks = name + QStringLiteral(" (Tasks)");
        const bool inCache = !uri.isLocalFile() && IsCachedCalendar(prefs, prefix + id + QLatin1Char('.'), type);
        if (type == QLatin1String("storage") || inCache) {
            const QString db = inCache ? cached : local;
            if (!QFileInfo(db).isFile())
                continue;
            layout.parts.push_back(
                {name, QString(),
                 CalendarTable(
                     db, [db, id, copies] { return CalendarItems(db, id, ItemKind::Appointment, copies.get()); },
                     LogLeftOutOf(db, copies)),
                 ItemKind::Appointment});
            if (ReadableWithTasks([&] { return CalendarHasTasks(db, id, copies.get()); }))
                layout.parts.push_back(
                    {tasks, QString(),
                     CalendarTable(
                         db, [db, id, copies] { return CalendarItems(db, id, ItemKind::Task, copies.get()); },
                         LogLeftOutOf(db, copies)),
                     ItemKind::Task});
        } else if (type == QLatin1String("ics")) {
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
