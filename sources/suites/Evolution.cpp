#include "sources/suites/Suites.h"

#include "sources/suites/Database.h"
#include "sources/suites/KeyFile.h"
#include "sources/suites/PartNames.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>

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

// Where Evolution keeps the settings of its sources for the data at `data`: beside a flatpak's
// data directory, else in the home's settings.
QString SourcesDirFor(const QDir& data)
{
    QDir up(data);
    up.cdUp();
    if (up.dirName() == QLatin1String("data")) {
        up.cdUp();
        return up.filePath(QStringLiteral("config/evolution/sources"));
    }
    up.cdUp();
    up.cdUp();
    return up.filePath(QStringLiteral(".config/evolution/sources"));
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

}  // namespace

SuiteStores EvolutionStoresAt(const QString& path)
{
    QDir data(path);
    // The local mail alone, as it was once named: the whole of Evolution's data.
    if (data.dirName() == QLatin1String("local") && QDir::cleanPath(data.absolutePath()).endsWith(QLatin1String("/evolution/mail/local")))
        return EvolutionStoresAt(QDir::cleanPath(data.absoluteFilePath(QStringLiteral("../.."))));
    if (!data.exists() || !IsDataPlace(data))
        return std::nullopt;
    const QString sourcesDir = SourcesDirFor(data);
    pimdir::StoreLayout layout;
    layout.name = QStringLiteral("Evolution");
    const QString localMail = data.filePath(QStringLiteral("mail/local"));
    if (QFileInfo(localMail).isDir()) {
        layout.parts.push_back({QStringLiteral("On This Computer"), localMail, nullptr, ItemKind::Mail});
        layout.covers << localMail;
    }
    const auto copies = std::make_shared<DatabaseCopies>();
    for (const Collection& collection : kCollections) {
        std::vector<pimdir::StorePart> parts = CollectionParts(data, sourcesDir, collection, copies);
        std::move(parts.begin(), parts.end(), std::back_inserter(layout.parts));
    }
    TellSharedNamesApart(layout.parts, Heading);
    return OneStore(std::move(layout));
}

}  // namespace tw::suites
