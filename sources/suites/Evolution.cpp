#include "sources/suites/Suites.h"

#include "outlook/Outlook.h"
#include "sources/suites/Database.h"
#include "sources/suites/KeyFile.h"
#include "sources/suites/PartNames.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <map>

namespace tw::suites {

namespace {

// What Evolution keeps of one kind: a directory per source (named by the source's uid) holding
// one file, and the name of the built-in source's own settings file.
struct Collection {
    const char* dir;
    const char* file;
    const char* builtIn;
    const char* heading;  // as Evolution's side bar names the kind
    ItemKind kind;
};

constexpr std::array<Collection, 4> kCollections{{
    {"addressbook", "contacts.db", "system-address-book", "Contacts", ItemKind::Contact},
    {"calendar", "calendar.ics", "system-calendar", "Calendar", ItemKind::Appointment},
    {"tasks", "tasks.ics", "system-task-list", "Tasks", ItemKind::Task},
    {"memos", "journal.ics", "system-memo-list", "Memos", ItemKind::Journal},
}};

// A contact's vCard as Evolution Data Server keeps it, in the order the address book lists them
// (columns that every version of its database has).
constexpr const char* kContactsQuery = "SELECT vcard FROM folder_id ORDER BY file_as, uid";

// The caches Evolution Data Server keeps of a server account's collections (CalDAV, CardDAV,
// Google, Microsoft 365, EWS, ...), each below ~/.cache/evolution/KIND/UID: ECacheObjects holds
// each entry's text.
struct CachedCollection {
    const char* dir;
    ItemKind kind;
};

constexpr std::array<CachedCollection, 4> kCachedCollections{{
    {"addressbook", ItemKind::Contact},
    {"calendar", ItemKind::Appointment},
    {"tasks", ItemKind::Task},
    {"memos", ItemKind::Journal},
}};

// An entry the user deleted while offline stays in the cache until the server hears of it
// (E_CACHE_OFFLINE_STATE_LOCALLY_DELETED); Evolution no longer shows it. A changed occurrence's
// ECacheUID is its UID, a line break and its RECURRENCE-ID, so it follows its series.
constexpr const char* kCachedEntriesQuery =
    "SELECT ECacheOBJ FROM ECacheObjects WHERE ECacheState <> 3 ORDER BY ECacheUID";
constexpr const char* kCachedZonesQuery = "SELECT tzid, zone FROM timezones";

// The built-in groups Evolution puts sources of no account of their own under, as its side bar
// heads them; they have no settings file of the user's.
QString BuiltInGroupName(const QString& uid)
{
    static const std::map<QString, QString> names{
        {QStringLiteral("caldav-stub"), QStringLiteral("CalDAV")},
        {QStringLiteral("carddav-stub"), QStringLiteral("CardDAV")},
        {QStringLiteral("google-stub"), QStringLiteral("Google")},
        {QStringLiteral("webcal-stub"), QStringLiteral("On The Web")},
        {QStringLiteral("ldap-stub"), QStringLiteral("On LDAP Servers")},
        {QStringLiteral("weather-stub"), QStringLiteral("Weather")},
        {QStringLiteral("contacts-stub"), QStringLiteral("Contacts")},
        {QStringLiteral("local-stub"), QStringLiteral("On This Computer")},
    };
    const auto found = names.find(uid);
    return found != names.end() ? found->second : uid;
}

bool IsDataPlace(const QDir& dir)
{
    if (dir.dirName() != QLatin1String("evolution"))
        return false;
    const QString parent = QFileInfo(dir.absolutePath()).dir().dirName();
    if (parent == QLatin1String("share") || parent == QLatin1String("data"))
        return true;
    return std::any_of(kCollections.begin(), kCollections.end(),
                       [&dir](const Collection& c) { return dir.exists(QLatin1String(c.dir)); });
}

// The directory `levels` above `path`, whether or not any of them exists (a home may keep
// Evolution's cache but no data directory).
QString Up(const QString& path, int levels)
{
    QString up = QDir::cleanPath(QDir(path).absolutePath());
    for (int i = 0; i < levels; ++i)
        up = QDir::cleanPath(up + QStringLiteral("/.."));
    return up;
}

QString NameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Where Evolution keeps the settings of its sources for the data at `data`: beside a flatpak's
// data directory, else in the home's settings.
QString SourcesDirFor(const QDir& data)
{
    const QString parent = Up(data.path(), 1);
    if (NameOf(parent) == QLatin1String("data"))
        return Up(data.path(), 2) + QStringLiteral("/config/evolution/sources");
    return Up(data.path(), 3) + QStringLiteral("/.config/evolution/sources");
}

// The name Evolution shows for the source `uid`.
QString SourceName(const QString& sourcesDir, const Collection& collection, const QString& uid)
{
    const bool builtIn = uid == QLatin1String("system");
    const QString file = builtIn ? QLatin1String(collection.builtIn) : uid;
    const QString name = KeyFileValue(sourcesDir + QLatin1Char('/') + file + QStringLiteral(".source"),
                                      QStringLiteral("Data Source"), QStringLiteral("DisplayName"));
    if (!name.isEmpty())
        return name;
    return builtIn ? QStringLiteral("Personal") : uid;
}

std::shared_ptr<const pimdir::EntryTable> ContactsTable(const QString& file,
                                                        const std::shared_ptr<DatabaseCopies>& copies)
{
    auto table = std::make_shared<pimdir::EntryTable>();
    table->file = file;
    table->vcard = true;
    table->read = [file, copies] { return ReadTextColumn(file, kContactsQuery, copies.get()); };
    table->leftOut = LogLeftOutOf(file, copies);
    return table;
}

// The sources of one kind: the built-in one first, then by name.
std::vector<pimdir::StorePart> CollectionParts(const QDir& data, const QString& sourcesDir,
                                               const Collection& collection,
                                               const std::shared_ptr<DatabaseCopies>& copies)
{
    std::vector<pimdir::StorePart> parts;
    bool hasBuiltIn = false;
    const QDir dir(data.filePath(QLatin1String(collection.dir)));
    for (const QString& uid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString file = dir.filePath(uid + QLatin1Char('/') + QLatin1String(collection.file));
        if (!QFileInfo(file).isFile())
            continue;
        pimdir::StorePart part;
        part.name = SourceName(sourcesDir, collection, uid);
        part.kind = collection.kind;
        if (collection.kind == ItemKind::Contact)
            part.table = ContactsTable(file, copies);
        else
            part.path = file;
        const bool builtIn = uid == QLatin1String("system");
        parts.insert(builtIn ? parts.begin() : parts.end(), std::move(part));
        hasBuiltIn = hasBuiltIn || builtIn;
    }
    std::stable_sort(parts.begin() + (hasBuiltIn ? 1 : 0), parts.end(),
                     [](const auto& a, const auto& b) { return a.name.localeAwareCompare(b.name) < 0; });
    return parts;
}

QString Heading(ItemKind kind)
{
    const auto collection = std::find_if(kCollections.begin(), kCollections.end(), [kind](const Collection& c) { return c.kind == kind; });
    return collection != kCollections.end() ? QLatin1String(collection->heading) : QStringLiteral("Mail");
}

// A source's settings: its name and the account it belongs to.
struct SourceFacts {
    QString name;
    QString parent;
};

SourceFacts ReadSource(const QString& sourcesDir, const QString& uid)
{
    const QString file = sourcesDir + QLatin1Char('/') + uid + QStringLiteral(".source");
    return {KeyFileValue(file, QStringLiteral("Data Source"), QStringLiteral("DisplayName")),
            KeyFileValue(file, QStringLiteral("Data Source"), QStringLiteral("Parent"))};
}

// Each entry of a cached calendar, task list or memo list as a VCALENDAR of its own, with the
// time zones it names (the cache keeps them apart).
std::vector<QByteArray> CachedComponents(const QString& file, DatabaseCopies* copies)
{
    const ProgramDatabase db(file, copies);
    std::vector<std::pair<QByteArray, QByteArray>> zones;
    {
        Query query(db, kCachedZonesQuery);
        while (query.Next())
            zones.emplace_back(query.Bytes(0), query.Bytes(1));
    }
    std::vector<QByteArray> entries;
    Query query(db, kCachedEntriesQuery);
    while (query.Next()) {
        const QByteArray component = query.Bytes(0);
        QByteArray entry = QByteArrayLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n");
        for (const auto& [tzid, zone] : zones)
            if (!tzid.isEmpty() && component.contains(tzid))
                entry += zone.trimmed() + QByteArrayLiteral("\r\n");
        entry += component.trimmed() + QByteArrayLiteral("\r\nEND:VCALENDAR\r\n");
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::shared_ptr<const pimdir::EntryTable> CachedTable(const QString& file, ItemKind kind,
                                                      const std::shared_ptr<DatabaseCopies>& copies)
{
    auto table = std::make_shared<pimdir::EntryTable>();
    table->file = file;
    table->vcard = kind == ItemKind::Contact;
    if (table->vcard)
        table->read = [file, copies] {
            return ReadTextColumn(file, kCachedEntriesQuery, copies.get());
        };
    else
        table->read = [file, copies] {
            return CachedComponents(file, copies.get());
        };
    table->leftOut = LogLeftOutOf(file, copies);
    return table;
}

// --- Camel's cache of an IMAP account (~/.cache/evolution/mail/UID) ---

// CAMEL_MESSAGE_DELETED: marked deleted, kept until the folder is expunged.
constexpr qint64 kCamelDeleted = 1 << 1;

// Where Camel keeps a folder's messages: "A/B" in folders/A/subfolders/B.
QString CamelFolderDir(const QString& accountDir, const QString& fullName)
{
    return accountDir + QStringLiteral("/folders/")
           + fullName.split(QLatin1Char('/')).join(QStringLiteral("/subfolders/"));
}

// A message's file: cur/, two hex digits of a hash of its UID, the UID. The hash is Camel's
// (CamelDataCache), so the file is found by its name in any of them.
QString CamelMessageFile(const QString& folderDir, const QString& uid)
{
    const QDir cur(folderDir + QStringLiteral("/cur"));
    for (const QString& bucket : cur.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file = cur.filePath(bucket + QLatin1Char('/') + uid);
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

// A folder's messages as its summary table in folders.db lists them, by UID; those marked
// deleted are none, those never downloaded are listed as missing.
std::vector<pimdir::MailFile> CamelMessages(const QString& accountDir, const QString& fullName, DatabaseCopies* copies)
{
    const QString dbFile = accountDir + QStringLiteral("/folders.db");
    const ProgramDatabase db(dbFile, copies);
    // The table's name is the folder's, written as an SQL identifier: the one name we quote.
    QString table = fullName;
    table.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    const QByteArray sql = QStringLiteral("SELECT uid, flags FROM \"%1\"").arg(table).toUtf8();
    std::vector<std::pair<qint64, QString>> uids;
    Query query(db, sql.constData());
    while (query.Next()) {
        if (query.Number(1).value_or(0) & kCamelDeleted)
            continue;
        const QString uid = query.Text(0);
        if (uid.isEmpty() || uid.contains(QLatin1Char('/')) || uid.startsWith(QLatin1Char('.')))
            continue;
        uids.emplace_back(uid.toLongLong(), uid);
    }
    std::sort(uids.begin(), uids.end());
    const QString folderDir = CamelFolderDir(accountDir, fullName);
    std::vector<pimdir::MailFile> files;
    for (const auto& [number, uid] : uids) {
        pimdir::MailFile file;
        file.uniqueName = uid;
        file.path = CamelMessageFile(folderDir, uid);
        if (file.path.isEmpty())
            file.missing = QStringLiteral("not downloaded for offline use");
        files.push_back(std::move(file));
    }
    return files;
}

// The account's folders, as the server names them, the inbox first: each one a part whose
// messages are read when its items are taken, its subfolders below it.
std::vector<pimdir::StorePart> CamelFolders(const QString& accountDir, const std::shared_ptr<DatabaseCopies>& copies)
{
    const QString dbFile = accountDir + QStringLiteral("/folders.db");
    QStringList names;
    for (const QByteArray& name : ReadTextColumn(dbFile, "SELECT folder_name FROM folders", copies.get()))
        names << QString::fromUtf8(name);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const bool aInbox = a.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
        const bool bInbox = b.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
        if (aInbox != bInbox)
            return aInbox;
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    std::vector<pimdir::StorePart> top;
    for (const QString& fullName : names) {
        // A name whose parts would lead out of the account's folders is none Camel wrote.
        const QStringList path = fullName.split(QLatin1Char('/'));
        if (path.size() > 64 || std::any_of(path.begin(), path.end(), [](const QString& part) {
                return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
            }))
            continue;
        std::vector<pimdir::StorePart>* level = &top;
        pimdir::StorePart* folder = nullptr;
        for (const QString& segment : path) {
            auto found =
                std::find_if(level->begin(), level->end(), [&](const auto& part) { return part.name == segment; });
            if (found == level->end()) {
                level->push_back({segment, QString(), nullptr, ItemKind::Mail});
                found = level->end() - 1;
            }
            folder = &*found;
            level = &folder->parts;
        }
        auto table = std::make_shared<pimdir::MailTable>();
        table->list = [accountDir, fullName, copies] {
            return CamelMessages(accountDir, fullName, copies.get());
        };
        folder->mail = std::move(table);
    }
    return top;
}

// Every account whose collections Evolution keeps offline, named by its settings file and
// holding its mail folders, then its address books, calendars, task lists and memo lists, each
// kind by name.
std::vector<pimdir::StorePart> AccountParts(const QDir& cache, const QString& sourcesDir,
                                            const std::shared_ptr<DatabaseCopies>& copies)
{
    std::vector<pimdir::StorePart> accounts;
    std::vector<QString> accountUids;
    const auto accountOf = [&](const QString& uid, const QString& name) -> pimdir::StorePart& {
        const auto found = std::find(accountUids.begin(), accountUids.end(), uid);
        if (found != accountUids.end())
            return accounts[static_cast<size_t>(found - accountUids.begin())];
        accountUids.push_back(uid);
        accounts.push_back({name, QString(), nullptr, ItemKind::Mail});
        return accounts.back();
    };
    const auto nameOf = [&](const QString& uid) {
        const SourceFacts facts = ReadSource(sourcesDir, uid);
        return facts.name.isEmpty() ? BuiltInGroupName(uid) : facts.name;
    };
    const QDir mail(cache.filePath(QStringLiteral("mail")));
    for (const QString& uid : mail.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString accountDir = mail.filePath(uid);
        if (!QFileInfo(accountDir + QStringLiteral("/folders.db")).isFile())
            continue;
        pimdir::StorePart& account = accountOf(uid, nameOf(uid));
        try {
            account.parts = CamelFolders(accountDir, copies);
        } catch (const outlook::Error& error) {
            // A folder list that cannot be read costs the account's mail alone: the account
            // shows the reason where its mail would be.
            auto unreadable = std::make_shared<pimdir::MailTable>();
            unreadable->list = [why = error.Description()]() -> std::vector<pimdir::MailFile> {
                throw outlook::Error(why);
            };
            account.mail = std::move(unreadable);
        }
    }
    for (const CachedCollection& collection : kCachedCollections) {
        const QDir dir(cache.filePath(QLatin1String(collection.dir)));
        std::vector<std::pair<QString, pimdir::StorePart>> found;  // by account
        for (const QString& uid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString file = dir.filePath(uid + QStringLiteral("/cache.db"));
            if (!QFileInfo(file).isFile())
                continue;
            const SourceFacts facts = ReadSource(sourcesDir, uid);
            pimdir::StorePart part{facts.name.isEmpty() ? uid : facts.name, QString(),
                                   CachedTable(file, collection.kind, copies), collection.kind};
            found.emplace_back(facts.parent.isEmpty() ? uid : facts.parent, std::move(part));
        }
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.second.name.localeAwareCompare(b.second.name) < 0;
        });
        for (auto& [parent, part] : found)
            accountOf(parent, nameOf(parent)).parts.push_back(std::move(part));
    }
    return accounts;
}

// The cache beside Evolution's data: ~/.cache/evolution for ~/.local/share/evolution, the
// Flatpak's cache/evolution beside its data/evolution.
QString CacheDirFor(const QDir& data)
{
    if (NameOf(Up(data.path(), 1)) == QLatin1String("data"))
        return Up(data.path(), 2) + QStringLiteral("/cache/evolution");
    return Up(data.path(), 3) + QStringLiteral("/.cache/evolution");
}

// The data place beside a cache place, the other way round.
std::optional<QString> DataDirForCache(const QDir& cache)
{
    if (cache.dirName() != QLatin1String("evolution"))
        return std::nullopt;
    const QString parent = Up(cache.path(), 1);
    if (NameOf(parent) == QLatin1String(".cache"))
        return Up(cache.path(), 2) + QStringLiteral("/.local/share/evolution");
    if (NameOf(parent) == QLatin1String("cache") && NameOf(Up(cache.path(), 2)) == QLatin1String("org.gnome.Evolution"))
        return Up(cache.path(), 2) + QStringLiteral("/data/evolution");
    return std::nullopt;
}

}  // namespace

SuiteStores EvolutionStoresAt(const QString& path)
{
    QDir data(path);
    // The local mail alone, as it was once named: the whole of Evolution's data.
    if (data.dirName() == QLatin1String("local") && QDir::cleanPath(data.absolutePath()).endsWith(QLatin1String("/evolution/mail/local")))
        return EvolutionStoresAt(QDir::cleanPath(data.absoluteFilePath(QStringLiteral("../.."))));
    // The cache of server accounts is the same store as the data beside it.
    if (const std::optional<QString> dataDir = DataDirForCache(data)) {
        if (!data.exists())
            return std::nullopt;
        data = QDir(*dataDir);
    } else if (!data.exists() || !IsDataPlace(data)) {
        return std::nullopt;
    }
    const QString sourcesDir = SourcesDirFor(data);
    const QDir cache(CacheDirFor(data));
    pimdir::StoreLayout layout;
    layout.name = QStringLiteral("Evolution");
    const QString localMail = data.filePath(QStringLiteral("mail/local"));
    if (QFileInfo(localMail).isDir()) {
        layout.parts.push_back({QStringLiteral("On This Computer"), localMail, nullptr, ItemKind::Mail});
        layout.covers << localMail;
    }
    const auto copies = std::make_shared<DatabaseCopies>();
    if (data.exists()) {
        for (const Collection& collection : kCollections) {
            std::vector<pimdir::StorePart> parts = CollectionParts(data, sourcesDir, collection, copies);
            std::move(parts.begin(), parts.end(), std::back_inserter(layout.parts));
        }
    }
    TellSharedNamesApart(layout.parts, Heading);
    // The server accounts, each under its own name; Evolution reads nothing of its cache but these.
    if (cache.exists()) {
        for (pimdir::StorePart& account : AccountParts(cache, sourcesDir, copies)) {
            TellSharedNamesApart(account.parts, Heading);
            layout.parts.push_back(std::move(account));
        }
        layout.covers << cache.absolutePath();
    }
    return OneStore(std::move(layout));
}

}  // namespace tw::suites
