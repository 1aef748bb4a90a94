#include "sources/pimdir/FolderLayout.h"

#include "common/FileNames.h"
#include "outlook/Outlook.h"
#include "sources/formats/EntryScan.h"
#include "sources/formats/FileItem.h"
#include "sources/formats/Guards.h"
#include "sources/formats/MboxScan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::pimdir {

using outlook::Error;

namespace {

// Deeper than this a directory tree is taken to loop back on itself.
constexpr int kMaxFolderDepth = 64;
// How many files of an .ics folder are looked into to decide its kinds.
constexpr int kKindSampleFiles = 64;
constexpr qint64 kKindSampleBytes = 256 * 1024;
// How much of a Maildir's first message is read to tell a KDE note from a mail.
constexpr qint64 kNoteSampleBytes = 8 * 1024;
// Maildir tools create new/ only when mail arrives there; cur/ alone (with tmp/) is a Maildir.
bool IsMaildir(const QString& dir)
{
    return !dir.isEmpty() && QFileInfo(dir + QLatin1String("/cur")).isDir();
}

// The first line of a "displayname" file in the directory, trimmed; empty when there is none,
// or when it is no regular file (a FIFO there would make every start wait).
QString DisplayName(const QString& dir)
{
    QFile file;
    QString why;
    if (!OpenRegular(file, dir + QLatin1String("/displayname"), why))
        return {};
    return QString::fromUtf8(file.readLine(4096)).trimmed();
}

QStringList Entries(const QString& dir, QDir::Filters filters)
{
    return QDir(dir).entryList(filters | QDir::NoDotAndDotDot, QDir::Unsorted);
}

std::optional<DirId> IdOf(const QString& dir)
{
    struct stat facts {};
    if (::stat(QFile::encodeName(dir).constData(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        return std::nullopt;
    return DirId{static_cast<quint64>(facts.st_dev), static_cast<quint64>(facts.st_ino)};
}

bool IsLink(const QString& path)
{
    struct stat facts {};
    return ::lstat(QFile::encodeName(path).constData(), &facts) == 0 && S_ISLNK(facts.st_mode);
}

// The directory's identity when it may become a subfolder of `parent` (see ChildFolders).
std::optional<DirId> Enterable(const FolderPlace& parent, const QString& dir)
{
    const std::optional<DirId> id = IdOf(dir);
    if (!id || std::find(parent.lineage.begin(), parent.lineage.end(), *id) != parent.lineage.end())
        return std::nullopt;
    if (IsLink(dir)) {
        const QString target = QFileInfo(dir).canonicalFilePath();
        if (target.isEmpty() || target == parent.storeRoot || target.startsWith(parent.storeRoot + QLatin1Char('/')))
            return std::nullopt;
    }
    return id;
}

// A subfolder; `id` is its directory's when it has one. Its name is shown with the bytes that
// are not text marked.
FolderPlace Child(const FolderPlace& parent, const QString& dir, const QString& name, std::optional<DirId> id = {})
{
    FolderPlace child;
    child.dir = dir;
    child.name = ShownName(name);
    child.folderPath = parent.folderPath + QLatin1Char('\\') + child.name;
    child.depth = parent.depth + 1;
    child.storeRoot = parent.storeRoot;
    child.lineage = parent.lineage;
    if (id)
        child.lineage.push_back(*id);
    return child;
}

void Rename(FolderPlace& folder, const QString& name)
{
    folder.folderPath.chop(folder.name.size());
    folder.folderPath += name;
    folder.name = name;
}

void AddMaildirPlusChildren(const FolderPlace& folder, std::vector<FolderPlace>& children, MaildirPlusIndex& index)
{
    QString root = folder.plusRoot;
    QString prefix = folder.plusPrefix;
    if (root.isEmpty()) {
        if (!IsMaildir(folder.dir))
            return;
        root = folder.dir;
    }
    // Next-level names below the prefix, from the Maildir++ folders that exist at any depth.
    std::map<QString, bool> segments;  // name -> has a directory of its own
    index.ForEachBelow(root, prefix + QLatin1Char('.'), [&](const QString& name) {
        const QString rest = name.mid(prefix.size() + 1);
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        const QString segment = dot < 0 ? rest : rest.left(dot);
        if (segment.isEmpty())
            return;
        segments[segment] = segments[segment] || dot < 0;
    });
    for (const auto& [segment, own] : segments) {
        const QString plusName = prefix + QLatin1Char('.') + segment;
        const QString dir = own ? root + QLatin1Char('/') + plusName : QString();
        std::optional<DirId> id;
        if (own && !(id = Enterable(folder, dir)))
            continue;
        FolderPlace child = Child(folder, dir, DecodeMailboxName(segment), id);
        child.plusRoot = root;
        child.plusPrefix = plusName;
        children.push_back(child);
    }
}

template <typename Text>
bool HasExtension(const Text& name, const char* extension)
{
    return name.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
}

template <typename Text>
Format FileFormatOf(const Text& name)
{
    if (HasExtension(name, ".eml"))
        return Format::Eml;
    if (HasExtension(name, ".vcf"))
        return Format::VCard;
    if (HasExtension(name, ".ics") || HasExtension(name, ".vcs"))
        return Format::ICalendar;
    if (HasExtension(name, ".txt") || HasExtension(name, ".md"))
        return Format::Text;
    return Format::None;
}

// MH programs name a folder's messages by their number alone.
bool IsMessageNumber(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Format FileFormat(std::string_view name)
{
    if (IsMessageNumber(name))
        return Format::Mh;
    if (std::all_of(name.begin(), name.end(), IsAsciiByte))
        return FileFormatOf(QLatin1String(name.data(), static_cast<int>(name.size())));
    return FileFormatOf(DecodeFileName(name));
}

// A link counts by what it leads to, as it reads as that; other kinds of entry are no files.
bool IsFile(int dirFd, const dirent& entry)
{
    if (entry.d_type == DT_REG)
        return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return false;
    struct stat facts {};
    return fstatat(dirFd, entry.d_name, &facts, 0) == 0 && S_ISREG(facts.st_mode);
}

// Calls `take` with the name of each non-hidden file of the directory, in the directory's own
// order. A directory that cannot be read has none.
template <typename Take>
void ForEachFile(const QString& dir, Take&& take)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(QFile::encodeName(dir).constData()), closedir);
    if (!handle)
        return;
    while (const dirent* entry = readdir(handle.get())) {
        if (entry->d_name[0] != '.' && IsFile(dirfd(handle.get()), *entry))
            take(std::string_view(entry->d_name));
    }
}

bool EndsWith(const QString& name, const char* suffix)
{
    return name.size() > static_cast<qsizetype>(qstrlen(suffix)) && name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// A file that begins with a header field ("Received: ...", "From: ..."), as a mail does.
bool StartsLikeMessage(const QString& path)
{
    QFile file;
    QString why;
    if (!OpenRegular(file, path, why))
        return false;
    const QByteArray line = file.readLine(1024);
    const qsizetype colon = line.indexOf(':');
    return colon > 0 && std::all_of(line.begin(), line.begin() + colon, [](char c) { return c > ' ' && c < 127; });
}

// Apple Mail exports a mailbox as a directory "NAME.mbox" whose file "mbox" holds its mail
// (beside Info.plist and a table of contents): that file, or nothing for any other directory.
QString AppleMailboxFile(const QString& dir)
{
    if (!EndsWith(dir, ".mbox"))
        return {};
    const QString file = dir + QLatin1String("/mbox");
    struct stat facts {};
    if (::stat(QFile::encodeName(file).constData(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return {};
    return file;
}

// The name a directory "NAME.mbox" of Apple Mail shows as: "NAME", unless that is taken beside it.
QString AppleMailboxName(const QString& path, const QString& name)
{
    const QString bare = name.left(name.size() - 5);
    return QFileInfo::exists(path.left(path.size() - 5)) ? name : bare;
}

// The folders in one directory: its subdirectories (not hidden, not a Maildir's own cur/, new/
// and tmp/) and its mbox files (named "*.mbox", or of no item format of ours and beginning like
// an mbox; never the folder's own). "A.sbd" (Thunderbird) and ".A.directory" (KMail) hold the
// subfolders of A; without an A beside them they are the folder A themselves, with nothing in
// it but those.
// The directory that holds more of the folder's subfolders is on its way down too.
void SetSubDir(FolderPlace& folder, const QString& dir)
{
    folder.subDir = dir;
    if (const std::optional<DirId> id = IdOf(dir))
        folder.lineage.push_back(*id);
}

void AddPlainChildren(const FolderPlace& folder, const QString& dir, std::vector<FolderPlace>& children)
{
    if (dir.isEmpty())
        return;
    const bool maildir = IsMaildir(dir);
    std::vector<FolderPlace> found;
    std::map<QString, QString> subDirs;  // folder name -> the directory of its subfolders
    const QStringList names = Entries(dir, QDir::Dirs | QDir::Hidden);
    for (const QString& name : names) {
        if (maildir && (name == QLatin1String("cur") || name == QLatin1String("new") || name == QLatin1String("tmp")))
            continue;
        const QString path = dir + QLatin1Char('/') + name;
        const std::optional<DirId> id = Enterable(folder, path);
        if (!id)
            continue;
        if (name.startsWith(QLatin1Char('.'))) {
            if (EndsWith(name, ".directory") && name.size() > 11)
                subDirs[name.mid(1, name.size() - 11)] = path;
            continue;
        }
        if (EndsWith(name, ".sbd")) {
            subDirs[name.left(name.size() - 4)] = path;
            continue;
        }
        FolderPlace child = Child(folder, path, name, id);
        child.mbox = AppleMailboxFile(path);
        if (const QString shown = DisplayName(path); !shown.isEmpty())
            Rename(child, shown);
        else if (!child.mbox.isEmpty())
            Rename(child, ShownName(AppleMailboxName(path, name)));
        found.push_back(child);
    }
    std::vector<QString> mboxFiles;
    ForEachFile(dir, [&](std::string_view raw) {
        const QString name = DecodeFileName(raw);
        if (dir + QLatin1Char('/') + name == folder.mbox)
            return;
        if (EndsWith(name, ".mbox") || (FileFormat(raw) == Format::None && StartsLikeMbox(dir + QLatin1Char('/') + name)))
            mboxFiles.push_back(name);
    });
    for (const QString& file : mboxFiles) {
        FolderPlace child = Child(folder, QString(), file);
        child.mbox = dir + QLatin1Char('/') + file;
        if (auto sub = subDirs.find(file); sub != subDirs.end()) {
            SetSubDir(child, sub->second);
            subDirs.erase(sub);
        }
        // "Archive.mbox" shows as "Archive", unless that name is taken beside it.
        const QString bare = file.left(file.size() - 5);
        if (EndsWith(file, ".mbox") && !QFileInfo::exists(dir + QLatin1Char('/') + bare) && subDirs.count(bare) == 0)
            Rename(child, bare);
        found.push_back(child);
    }
    for (FolderPlace& child : found) {
        const QString own = child.dir.isEmpty() ? QString() : QFileInfo(child.dir).fileName();
        if (auto sub = subDirs.find(own); !own.isEmpty() && sub != subDirs.end()) {
            SetSubDir(child, sub->second);
            subDirs.erase(sub);
        }
    }
    for (const auto& [name, path] : subDirs) {
        FolderPlace child = Child(folder, QString(), name);
        SetSubDir(child, path);
        found.push_back(child);
    }
    children.insert(children.end(), found.begin(), found.end());
}

// The kind of most components in the first files (a calendar export of hundreds of events and
// a folder of one to-do per file both count what they hold), and the other kinds among them. A
// kind found only beyond the sample (after the first 256 KB of a file, or in a later file) gets
// no folder of its own: its entries are not read, as those of a calendar's own kind are.
FolderContent CalendarContent(const QString& dir, const ItemFiles& calendarFiles)
{
    std::vector<int> votes(3, 0);
    const size_t sampled = std::min(calendarFiles.Size(), static_cast<size_t>(kKindSampleFiles));
    for (size_t i = 0; i < sampled; ++i) {
        QFile file;
        QString why;
        if (OpenRegular(file, dir + QLatin1Char('/') + calendarFiles.At(i).relativePath, why)) {
            const std::vector<int> counts = CountCalendarKinds(file.read(kKindSampleBytes));
            for (size_t k = 0; k < votes.size(); ++k)
                votes[k] += counts[k];
        }
    }
    const ItemKind kinds[] = {ItemKind::Appointment, ItemKind::Task, ItemKind::Journal};
    FolderContent content{Format::ICalendar, ItemKind::Appointment, {}};
    int most = 0;
    for (size_t k = 0; k < votes.size(); ++k) {
        if (votes[k] > most) {
            most = votes[k];
            content.kind = kinds[k];
        }
    }
    for (size_t k = 0; k < votes.size(); ++k) {
        if (votes[k] > 0 && kinds[k] != content.kind)
            content.otherKinds.push_back(kinds[k]);
    }
    return content;
}

// KDE keeps notes as a Maildir of messages whose header has its X-Akonotes- (or older
// X-KNotes-) fields; the first message found tells.
bool HoldsKdeNotes(const QString& maildir)
{
    QString first;
    for (const char* sub : {"/cur", "/new"}) {
        const QString dir = maildir + QLatin1String(sub);
        ForEachFile(dir, [&](std::string_view name) {
            if (first.isEmpty())
                first = dir + QLatin1Char('/') + DecodeFileName(name);
        });
        if (!first.isEmpty())
            break;
    }
    QFile file;
    QString why;
    if (first.isEmpty() || !OpenRegular(file, first, why))
        return false;
    const QByteArray head = '\n' + MailHeaderBlock(NormaliseLineEnds(file.read(kNoteSampleBytes))).toLower();
    return head.contains("\nx-akonotes-") || head.contains("\nx-knotes-");
}

QString KindFolderName(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Task:
        return QStringLiteral("Tasks");
    case ItemKind::Journal:
        return QStringLiteral("Journal");
    default:
        return QStringLiteral("Calendar");
    }
}

}  // namespace

FolderPlace StorePlace(const QString& dir)
{
    const QFileInfo info(dir);
    if (!info.isDir())
        throw Error(QStringLiteral("The store folder %1 does not exist.").arg(dir));
    if (!info.isReadable() || !info.isExecutable())
        throw Error(QStringLiteral("The store folder %1 cannot be read.").arg(dir));
    FolderPlace store;
    store.dir = QDir::cleanPath(info.absoluteFilePath());
    store.name = DisplayName(store.dir);
    store.mbox = AppleMailboxFile(store.dir);
    if (store.name.isEmpty() && !store.mbox.isEmpty())
        store.name = ShownName(AppleMailboxName(store.dir, QFileInfo(store.dir).fileName()));
    if (store.name.isEmpty())
        store.name = ShownName(QFileInfo(store.dir).fileName());
    store.folderPath = QLatin1Char('\\') + store.name;
    store.storeRoot = info.canonicalFilePath();
    if (const std::optional<DirId> id = IdOf(store.dir))
        store.lineage.push_back(*id);
    return store;
}

struct MaildirPlusIndex::Listing {
    struct stat seen {};   // the Maildir's directory when it was listed
    QStringList names;     // its hidden subdirectories, in order
    std::vector<signed char> maildir;  // per name: 1 a Maildir, 0 not, -1 not looked at yet
};

MaildirPlusIndex::MaildirPlusIndex() = default;
MaildirPlusIndex::~MaildirPlusIndex() = default;

void MaildirPlusIndex::ForEachBelow(const QString& root, const QString& prefix, const std::function<void(const QString&)>& take)
{
    struct stat now {};
    if (::stat(QFile::encodeName(root).constData(), &now) != 0)
        return;
    std::unique_ptr<Listing>& listing = roots_[root];
    const auto same = [&now](const struct stat& seen) {
        return seen.st_ino == now.st_ino && seen.st_dev == now.st_dev && seen.st_mtim.tv_sec == now.st_mtim.tv_sec
            && seen.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
    };
    if (!listing || !same(listing->seen)) {
        listing = std::make_unique<Listing>();
        listing->seen = now;
        for (const QString& name : Entries(root, QDir::Dirs | QDir::Hidden)) {
            if (name.startsWith(QLatin1Char('.')))
                listing->names << name;
        }
        std::sort(listing->names.begin(), listing->names.end());
        listing->maildir.assign(static_cast<size_t>(listing->names.size()), -1);
    }
    const QStringList& names = listing->names;
    for (auto it = std::lower_bound(names.begin(), names.end(), prefix); it != names.end() && it->startsWith(prefix); ++it) {
        if (it->size() <= prefix.size())
            continue;
        signed char& maildir = listing->maildir[static_cast<size_t>(it - names.begin())];
        if (maildir < 0)
            maildir = IsMaildir(root + QLatin1Char('/') + *it) ? 1 : 0;
        if (maildir != 0)
            take(*it);
    }
}

namespace {

bool IsCalendarOrCard(const QString& fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    const Format format = FileFormat(std::string_view(name.constData(), static_cast<size_t>(name.size())));
    return format == Format::ICalendar || format == Format::VCard;
}

// A part that cannot be read is still its store's folder: one whose items fail with the reason,
// so that it costs only itself and the rest of the store is shown and exported.
std::shared_ptr<const EntryTable> UnreadablePart(const QString& path, const QString& why)
{
    auto table = std::make_shared<EntryTable>();
    table->file = path;
    table->read = [why]() -> std::vector<QByteArray> { throw Error(why); };
    return table;
}

}  // namespace

FolderPlace PartPlace(const FolderPlace& store, const StorePart& part)
{
    FolderPlace place;
    if (part.table) {
        place = Child(store, QString(), part.name);
        place.table = part.table;
    } else if (part.mail) {
        place = Child(store, QString(), part.name);
        place.mailTable = part.mail;
    } else if (part.path.isEmpty()) {
        place = Child(store, QString(), part.name);
    } else {
        const QFileInfo info(part.path);
        if (info.isDir() && (!info.isReadable() || !info.isExecutable())) {
            place = Child(store, QString(), part.name);
            place.table = UnreadablePart(part.path, QStringLiteral("The folder %1 cannot be read.").arg(part.path));
        } else if (info.isDir()) {
            const QString dir = QDir::cleanPath(info.absoluteFilePath());
            place = Child(store, dir, part.name, IdOf(dir));
            place.mbox = AppleMailboxFile(dir);
            place.storeRoot = info.canonicalFilePath();
        } else if (info.isFile() && IsCalendarOrCard(info.fileName())) {
            const QString dir = QDir::cleanPath(info.absolutePath());
            place = Child(store, dir, part.name, IdOf(dir));
            place.file = info.fileName();
        } else if (info.isFile()) {
            place = Child(store, QString(), part.name);
            place.mbox = QDir::cleanPath(info.absoluteFilePath());
        } else {
            place = Child(store, QString(), part.name);
            const QString why = info.exists()
                                    ? QStringLiteral("The folder %1 is neither a directory nor a regular file.")
                                    : QStringLiteral("The folder %1 does not exist.");
            place.table = UnreadablePart(part.path, why.arg(part.path));
        }
    }
    place.kind = part.kind;
    return place;
}

std::vector<FolderPlace> KindFolders(const FolderPlace& folder, const FolderContent& content)
{
    std::vector<FolderPlace> shares;
    if (folder.kind || folder.kindShare || content.format != Format::ICalendar)
        return shares;
    for (const ItemKind kind : content.otherKinds) {
        FolderPlace share = Child(folder, folder.dir, KindFolderName(kind));
        share.file = folder.file;
        share.kind = kind;
        share.kindShare = true;
        shares.push_back(share);
    }
    return shares;
}

std::vector<FolderPlace> ChildFolders(const FolderPlace& folder, MaildirPlusIndex* index, const FolderContent* content)
{
    std::vector<FolderPlace> children;
    if (folder.depth >= kMaxFolderDepth || folder.kindShare || !folder.file.isEmpty())
        return children;
    AddPlainChildren(folder, folder.dir, children);
    AddPlainChildren(folder, folder.subDir, children);
    MaildirPlusIndex once;
    AddMaildirPlusChildren(folder, children, index != nullptr ? *index : once);
    if (content != nullptr) {
        const std::vector<FolderPlace> shares = KindFolders(folder, *content);
        children.insert(children.end(), shares.begin(), shares.end());
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const FolderPlace& a, const FolderPlace& b) { return FileNameLess(a.name, b.name); });
    return children;
}

namespace {

// The files of the folder's directory, or its one file.
template <typename Take>
void ForEachFolderFile(const FolderPlace& folder, Take&& take)
{
    if (folder.file.isEmpty()) {
        ForEachFile(folder.dir, take);
        return;
    }
    const QByteArray name = QFile::encodeName(folder.file);
    if (QFileInfo(folder.dir + QLatin1Char('/') + folder.file).isFile())
        take(std::string_view(name.constData(), static_cast<size_t>(name.size())));
}

FolderContent DetectContentOfFiles(const FolderPlace& folder)
{
    if (!folder.mbox.isEmpty())
        return {Format::Mbox, ItemKind::Mail, {}};
    if (folder.dir.isEmpty())
        return {Format::None, ItemKind::Mail, {}};
    if (IsMaildir(folder.dir))
        return {Format::Maildir, HoldsKdeNotes(folder.dir) ? ItemKind::Note : ItemKind::Mail, {}};
    std::map<Format, int> counts;
    ItemFiles calendarFiles(false);  // the first of them in name order decide the kind
    QString firstNumbered;
    ForEachFolderFile(folder, [&](std::string_view name) {
        const Format format = FileFormat(name);
        ++counts[format];
        if (format == Format::ICalendar)
            calendarFiles.Add(name, false);
        else if (format == Format::Mh && firstNumbered.isEmpty())
            firstNumbered = DecodeFileName(name);
    });
    // Numbered files that are no mail (a folder of years, say) are nobody's MH folder.
    if (!firstNumbered.isEmpty() && !StartsLikeMessage(folder.dir + QLatin1Char('/') + firstNumbered))
        counts[Format::Mh] = 0;
    Format best = Format::None;
    int most = 0;
    for (Format format : {Format::Eml, Format::Mh, Format::VCard, Format::ICalendar, Format::Text}) {
        if (counts[format] > most) {
            most = counts[format];
            best = format;
        }
    }
    switch (best) {
    case Format::Eml:
    case Format::Mh:
        return {best, ItemKind::Mail, {}};
    case Format::VCard:
        return {best, ItemKind::Contact, {}};
    case Format::ICalendar:
        calendarFiles.Sort();
        return CalendarContent(folder.dir, calendarFiles);
    case Format::Text:
        return {best, ItemKind::Note, {}};
    default:
        return {Format::None, ItemKind::Mail, {}};
    }
}

}  // namespace

FolderContent DetectContent(const FolderPlace& folder)
{
    if (folder.mailTable)
        return {Format::Maildir, folder.kind.value_or(ItemKind::Mail), {}};
    if (folder.table) {
        const ItemKind kind = folder.table->vcard ? ItemKind::Contact : ItemKind::Appointment;
        return {folder.table->vcard ? Format::VCard : Format::ICalendar, folder.kind.value_or(kind), {}};
    }
    FolderContent content = DetectContentOfFiles(folder);
    if (folder.kind)
        content.kind = *folder.kind;
    return content;
}


namespace {

// Calls `take(name, inNew)` for each item file of the folder, in the directories' own order.
template <typename Take>
void ForEachItemFile(const FolderPlace& folder, Format format, Take&& take)
{
    if (format == Format::None)
        return;
    if (format == Format::Maildir) {
        for (const bool inNew : {false, true})
            ForEachFile(folder.dir + QLatin1String(inNew ? "/new" : "/cur"), [&](std::string_view name) { take(name, inNew); });
        return;
    }
    ForEachFolderFile(folder, [&](std::string_view name) {
        if (FileFormat(name) == format)
            take(name, false);
    });
}

}  // namespace

ItemFiles ListItemFiles(const FolderPlace& folder, Format format, const FileTally& tally, size_t memoryBytes)
{
    const auto list = [&](size_t inMemory) {
        ItemFiles files(format == Format::Maildir, inMemory);
        files.Reserve(tally);
        ForEachItemFile(folder, format, [&](std::string_view name, bool inNew) { files.Add(name, inNew); });
        files.Sort();
        return files;
    };
    try {
        return list(memoryBytes);
    } catch (const Error&) {
        // No room for the scratch file (a full or missing temporary folder): the folder is
        // listed in memory, as large as that makes it, rather than not read at all.
        return list(SIZE_MAX);
    }
}

FileTally TallyItemFiles(const FolderPlace& folder, Format format)
{
    FileTally tally;
    ForEachItemFile(folder, format, [&](std::string_view name, bool) {
        ++tally.files;
        tally.nameBytes += name.size() + 1;
    });
    return tally;
}

QString DecodeMailboxName(const QString& name)
{
    if (!name.contains(QLatin1Char('&')))
        return name;
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) != QLatin1Char('&')) {
            out += name.at(i);
            continue;
        }
        const qsizetype end = name.indexOf(QLatin1Char('-'), i + 1);
        if (end < 0)
            return out + name.mid(i);  // not modified UTF-7 after all
        if (end == i + 1) {
            out += QLatin1Char('&');  // "&-" is the ampersand itself
        } else {
            QByteArray base64 = name.mid(i + 1, end - i - 1).toLatin1().replace(',', '/');
            const QByteArray utf16 = QByteArray::fromBase64(base64);
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2)
                out += QChar(static_cast<char16_t>((static_cast<uchar>(utf16.at(k)) << 8) | static_cast<uchar>(utf16.at(k + 1))));
        }
        i = end;
    }
    return out;
}

}  // namespace tw::pimdir
