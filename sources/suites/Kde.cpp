#include "sources/suites/Suites.h"

#include "sources/formats/FileItem.h"
#include "sources/suites/KeyFile.h"
#include "sources/suites/PartNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>

namespace tw::suites {

namespace {

// KDE's places below ~/.local/share, each of which finds the one "KDE" store. KAddressBook's
// contacts join that store but do not find it: sync tools keep address books in the same place.
constexpr std::array<const char*, 3> kPlaces{"local-mail", "korganizer", "notes"};

constexpr qint64 kMaxLineBytes = 1 << 16;  // a longer line is read in pieces: none of them a BEGIN line

// The names that akonadi's resources give the files and directories they keep: each resource's
// settings ("akonadi_ical_resource_0rc") name its path, its agent's settings its name.
class ResourceNames {
public:
    explicit ResourceNames(const QString& configDir)
    {
        const QDir config(configDir);
        for (const QString& rc : config.entryList({QStringLiteral("akonadi_*_resource_*rc")}, QDir::Files, QDir::Name)) {
            QString path = KeyFileValue(config.filePath(rc), QStringLiteral("General"), QStringLiteral("Path"));
            if (path.startsWith(QLatin1String("file://")))
                path = path.mid(7);
            const QString agent = rc.chopped(2);
            const QString name = KeyFileValue(config.filePath(QStringLiteral("akonadi/agent_config_") + agent),
                                              QStringLiteral("Agent"), QStringLiteral("Name"));
            if (!path.isEmpty() && !name.isEmpty())
                names_.emplace_back(QDir::cleanPath(path), name);
        }
    }

    // The name of the resource that keeps `path`, else `fallback`.
    QString Of(const QString& path, const QString& fallback) const
    {
        const QString clean = QDir::cleanPath(path);
        for (const auto& [kept, name] : names_)
            if (kept == clean)
                return name;
        return fallback;
    }

    bool Keeps(const QString& path) const
    {
        const QString clean = QDir::cleanPath(path);
        return std::any_of(names_.begin(), names_.end(), [&clean](const auto& kept) { return kept.first == clean; });
    }

private:
    std::vector<std::pair<QString, QString>> names_;
};

// A calendar's events keep its name; its to-dos and journal are told apart by the views that
// KOrganizer shows them in.
QString Heading(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Task: return QStringLiteral("Tasks");
    case ItemKind::Journal: return QStringLiteral("Journal");
    case ItemKind::Note: return QStringLiteral("Notes");
    case ItemKind::Contact: return QStringLiteral("Contacts");
    case ItemKind::Mail: return QStringLiteral("Mail");
    default: return {};
    }
}

// The kinds of component a calendar file holds, events first: a folder each. The whole file is
// looked through, a line at a time: KOrganizer writes its journal entries last.
std::vector<ItemKind> KindsIn(const QString& file)
{
    const std::array<std::pair<QByteArray, ItemKind>, 3> begins{{
        {"BEGIN:VEVENT", ItemKind::Appointment}, {"BEGIN:VTODO", ItemKind::Task}, {"BEGIN:VJOURNAL", ItemKind::Journal}}};
    std::array<bool, 3> found{};
    QFile in;
    QString why;
    if (pimdir::OpenRegular(in, file, why)) {
        QByteArray line;
        while (!in.atEnd() && std::find(found.begin(), found.end(), false) != found.end()) {
            line = in.readLine(kMaxLineBytes).trimmed();
            for (size_t k = 0; k < begins.size(); ++k)
                found[k] = found[k] || line.compare(begins[k].first, Qt::CaseInsensitive) == 0;
        }
    }
    std::vector<ItemKind> kinds;
    for (size_t k = 0; k < begins.size(); ++k)
        if (found[k])
            kinds.push_back(begins[k].second);
    if (kinds.empty())
        kinds.push_back(ItemKind::Appointment);  // a calendar with nothing in it yet
    return kinds;
}

// KOrganizer's calendars: std.ics is the one akonadi sets up first, the others ones the user added.
void AddCalendars(const QDir& dir, const ResourceNames& names, std::vector<pimdir::StorePart>& parts)
{
    // Told by the name's end, not by a name filter: Qt's filter matches no name that is not
    // UTF-8, and such a calendar would go unlisted.
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        if (!file.endsWith(QLatin1String(".ics"), Qt::CaseInsensitive))
            continue;
        const QString path = dir.filePath(file);
        const QString fallback = file == QLatin1String("std.ics") ? QStringLiteral("Personal Calendar") : QFileInfo(file).completeBaseName();
        for (ItemKind kind : KindsIn(path))
            parts.push_back({names.Of(path, fallback), path, nullptr, kind});
    }
}

// KAddressBook's contacts: its default resource keeps one vCard file per contact right in
// ~/.local/share/contacts. A sync tool's address books there keep theirs one level down and
// stay a store of their own.
bool AddContacts(const QString& path, const ResourceNames& names, std::vector<pimdir::StorePart>& parts)
{
    const QDir dir(path);
    if (!dir.exists() || (!names.Keeps(path) && dir.entryList({QStringLiteral("*.vcf")}, QDir::Files).isEmpty()))
        return false;
    parts.push_back({names.Of(path, QStringLiteral("Personal Contacts")), path, nullptr, ItemKind::Contact});
    return true;
}

// KNotes' notes: a Maildir of notes per resource. Without akonadi's settings the directory
// bears only the resource's id; KNotes shows it as "Notes".
void AddNotes(const QDir& dir, const ResourceNames& names, std::vector<pimdir::StorePart>& parts)
{
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = dir.filePath(sub);
        parts.push_back({names.Of(path, QStringLiteral("Notes")), path, nullptr, ItemKind::Note});
    }
}

}  // namespace

SuiteStores KdeStoresAt(const QString& path)
{
    const QDir place(path);
    QDir share(QFileInfo(place.absolutePath()).dir());
    if (share.dirName() != QLatin1String("share") || !place.exists()
        || std::none_of(kPlaces.begin(), kPlaces.end(), [&place](const char* name) { return place.dirName() == QLatin1String(name); }))
        return std::nullopt;
    QDir home(share);
    home.cdUp();
    home.cdUp();
    const ResourceNames names(home.filePath(QStringLiteral(".config")));
    pimdir::StoreLayout layout;
    layout.name = QStringLiteral("KDE");
    const QString mail = share.filePath(QStringLiteral("local-mail"));
    if (QFileInfo(mail).isDir())
        layout.parts.push_back({names.Of(mail, QStringLiteral("Local Folders")), mail, nullptr, ItemKind::Mail});
    const QString contacts = share.filePath(QStringLiteral("contacts"));
    if (AddContacts(contacts, names, layout.parts))
        layout.covers << contacts;
    AddCalendars(QDir(share.filePath(QStringLiteral("korganizer"))), names, layout.parts);
    AddNotes(QDir(share.filePath(QStringLiteral("notes"))), names, layout.parts);
    for (const char* kept : kPlaces)
        layout.covers << share.filePath(QLatin1String(kept));
    TellSharedNamesApart(layout.parts, Heading);
    return OneStore(std::move(layout));
}

}  // namespace tw::suites
