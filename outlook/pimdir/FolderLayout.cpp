/*
 * Presents a directory tree as a store of folders and finds the item files in each. StorePlace
 * checks the root and names it; ChildFolders goes one level down from any FolderPlace, merging
 * plain subdirectories with Maildir++ folders. DetectContent picks the format and item kind of a
 * folder, and ListItemFiles takes that format to list the matching files. Nothing is cached: each
 * call reads the directory again, and what a deeper level needs travels in the FolderPlace. An
 * empty `dir` marks a level that exists only as part of a Maildir++ name.
 */
#include "outlook/pimdir/FolderLayout.h"

#include "outlook/Outlook.h"
#include "outlook/pimdir/CalendarReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <map>

namespace tw::pimdir {

using outlook::Error;

namespace {

// Deeper than this a directory tree is taken to loop back on itself.
constexpr int kMaxFolderDepth = 64;
// How many files of an .ics folder are looked into to decide its kind.
constexpr int kKindSampleFiles = 64;
// Only this much of each sampled file is read; a component that begins later casts no vote.
constexpr qint64 kKindSampleBytes = 256 * 1024;

// Ignores case first and lets case decide only between names otherwise equal, so "a" and "A" still
// have a fixed order although directory listings come unsorted.
bool NameLess(const QString& a, const QString& b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

bool IsMaildir(const QString& dir)
{
    // "tmp" is not required. Without the test for an empty `dir`, "/cur" and "/new" at the file
    // system's root would be looked at.
    return !dir.isEmpty() && QFileInfo(dir + QLatin1String("/cur")).isDir() && QFileInfo(dir + QLatin1String("/new")).isDir();
}

QStringList Entries(const QString& dir, QDir::Filters filters)
{
    // Hidden entries are left out unless the caller adds QDir::Hidden.
    return QDir(dir).entryList(filters | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// A directory reached through a link that leads back to one of its ancestors.
bool LoopsBack(const QFileInfo& child, const QString& parentCanonical)
{
    if (!child.isSymLink())
        return false;
    const QString target = child.canonicalFilePath();
    // An empty target is a link that leads nowhere, refused as well. The added slash keeps the
    // match to whole names: for the parent /s/ab, a link to /s/a is no ancestor, while for /s/a/b
    // it is.
    return target.isEmpty() || parentCanonical == target || parentCanonical.startsWith(target + QLatin1Char('/'));
}

FolderPlace Child(const FolderPlace& parent, const QString& dir, const QString& name)
{
    // The Maildir++ fields stay unset here; AddMaildirPlusChildren fills them for its own
    // children.
    FolderPlace child;
    child.dir = dir;
    child.name = name;
    child.folderPath = parent.folderPath + QLatin1Char('\\') + name;
    child.depth = parent.depth + 1;
    return child;
}

void AddPlainChildren(const FolderPlace& folder, std::vector<FolderPlace>& children)
{
    if (folder.dir.isEmpty())
        return;
    const bool maildir = IsMaildir(folder.dir);
    const QString canonical = QFileInfo(folder.dir).canonicalFilePath();
    const QStringList names = Entries(folder.dir, QDir::Dirs);
    for (const QString& name : names) {
        // In a maildir these three hold the messages and are not folders. Maildir++ folders begin
        // with a dot, so they are hidden from this listing and are not added twice.
        if (maildir && (name == QLatin1String("cur") || name == QLatin1String("new") || name == QLatin1String("tmp")))
            continue;
        const QString dir = folder.dir + QLatin1Char('/') + name;
        if (!LoopsBack(QFileInfo(dir), canonical))
            children.push_back(Child(folder, dir, name));
    }
}

void AddMaildirPlusChildren(const FolderPlace& folder, std::vector<FolderPlace>& children)
{
    // Maildir++ keeps all levels side by side in one root, with dots between the names. With
    // ".Lists" and ".Work.Old" in the root, the first call gives Lists with its directory and Work
    // without one; the call for Work has the prefix ".Work" and finds Old.
    QString root = folder.plusRoot;
    QString prefix = folder.plusPrefix;
    if (root.isEmpty()) {
        if (!IsMaildir(folder.dir))
            return;
        root = folder.dir;
    }
    // Next-level names below the prefix, from the Maildir++ folders that exist at any depth.
    std::map<QString, bool> segments;  // name -> has a directory of its own
    const QStringList names = Entries(root, QDir::Dirs | QDir::Hidden);
    for (const QString& name : names) {
        // At least one character must follow the prefix and its dot, so the folder itself is not
        // listed as its own child.
        if (name.size() <= prefix.size() + 1 || !name.startsWith(prefix + QLatin1Char('.')))
            continue;
        if (!IsMaildir(root + QLatin1Char('/') + name))
            continue;
        const QString rest = name.mid(prefix.size() + 1);
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        const QString segment = dot < 0 ? rest : rest.left(dot);
        if (segment.isEmpty())
            continue;
        // Once true it stays true, whichever of ".Work" and ".Work.Old" is listed first.
        segments[segment] = segments[segment] || dot < 0;
    }
    for (const auto& [segment, own] : segments) {
        const QString plusName = prefix + QLatin1Char('.') + segment;
        FolderPlace child = Child(folder, own ? root + QLatin1Char('/') + plusName : QString(), DecodeMailboxName(segment));
        // The prefix keeps the name as encoded on disk, because the next level compares it with
        // directory names; only the shown name is decoded.
        child.plusRoot = root;
        child.plusPrefix = plusName;
        children.push_back(child);
    }
}

bool HasExtension(const QString& name, const char* extension)
{
    return name.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
}

Format FileFormat(const QString& name)
{
    // The extension alone decides, in either case; the content is not looked at.
    if (HasExtension(name, ".eml"))
        return Format::Eml;
    if (HasExtension(name, ".vcf"))
        return Format::VCard;
    if (HasExtension(name, ".ics"))
        return Format::ICalendar;
    if (HasExtension(name, ".txt") || HasExtension(name, ".md"))
        return Format::Text;
    return Format::None;
}

// Non-hidden files of the folder's directory in name order.
QStringList SortedFiles(const QString& dir)
{
    QStringList names = Entries(dir, QDir::Files);
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

int32_t CalendarKind(const QString& dir, const QStringList& files)
{
    std::map<int32_t, int> votes;
    int sampled = 0;
    for (const QString& name : files) {
        if (FileFormat(name) != Format::ICalendar)
            continue;
        QFile file(dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly)) {
            const int32_t kind = FirstComponentKind(file.read(kKindSampleBytes));
            if (kind >= 0)
                ++votes[kind];
        }
        // Files that cannot be opened or hold no component count towards the sample too, which
        // bounds the work in a large folder.
        if (++sampled == kKindSampleFiles)
            break;
    }
    int32_t best = outlook::olAppointmentItem;
    int most = 0;
    // Only a larger count replaces the best so far, so a tie goes to the earlier kind: 3 to-dos
    // and 3 journal entries make a task folder. With no votes it is a calendar.
    for (int32_t kind : {outlook::olAppointmentItem, outlook::olTaskItem, outlook::olJournalItem}) {
        if (votes[kind] > most) {
            most = votes[kind];
            best = kind;
        }
    }
    return best;
}

}  // namespace

FolderPlace StorePlace(const QString& dir)
{
    const QFileInfo info(dir);
    if (!info.isDir())
        throw Error(QStringLiteral("The store folder %1 does not exist.").arg(dir));
    // A directory needs the execute right as well, or its entries could be listed but not opened.
    if (!info.isReadable() || !info.isExecutable())
        throw Error(QStringLiteral("The store folder %1 cannot be read.").arg(dir));
    FolderPlace store;
    store.dir = QDir::cleanPath(info.absoluteFilePath());
    QFile displayName(store.dir + QLatin1String("/displayname"));
    // The first line of the file "displayname" names the store; if it is missing or blank, the
    // directory's own name is used.
    if (displayName.open(QIODevice::ReadOnly))
        store.name = QString::fromUtf8(displayName.readLine(4096)).trimmed();
    if (store.name.isEmpty())
        store.name = QFileInfo(store.dir).fileName();
    store.folderPath = QLatin1Char('\\') + store.name;
    return store;
}

std::vector<FolderPlace> ChildFolders(const FolderPlace& folder)
{
    std::vector<FolderPlace> children;
    // LoopsBack catches links to ancestors only; two directories that link to each other are
    // stopped by this limit.
    if (folder.depth >= kMaxFolderDepth)
        return children;
    AddPlainChildren(folder, children);
    AddMaildirPlusChildren(folder, children);
    // Stable, so of two children with the same name the plain one stays before the Maildir++ one.
    std::stable_sort(children.begin(), children.end(),
                     [](const FolderPlace& a, const FolderPlace& b) { return NameLess(a.name, b.name); });
    return children;
}

FolderContent DetectContent(const FolderPlace& folder)
{
    if (folder.dir.isEmpty())
        return {Format::None, outlook::olMailItem};
    if (IsMaildir(folder.dir))
        return {Format::Maildir, outlook::olMailItem};
    const QStringList files = SortedFiles(folder.dir);
    std::map<Format, int> counts;
    for (const QString& name : files)
        ++counts[FileFormat(name)];
    Format best = Format::None;
    int most = 0;
    for (Format format : {Format::Eml, Format::VCard, Format::ICalendar, Format::Text}) {
        // Files of no known format do not compete: 100 pictures and one .txt file make a text
        // folder. A tie goes to the format earlier in the list, so 5 .eml and 5 .vcf files make a
        // mail folder.
        if (counts[format] > most) {
            most = counts[format];
            best = format;
        }
    }
    switch (best) {
    case Format::Eml:
        return {best, outlook::olMailItem};
    case Format::VCard:
        return {best, outlook::olContactItem};
    case Format::ICalendar:
        return {best, CalendarKind(folder.dir, files)};
    case Format::Text:
        return {best, outlook::olNoteItem};
    default:
        return {Format::None, outlook::olMailItem};
    }
}

std::vector<ItemFile> ListItemFiles(const FolderPlace& folder, Format format)
{
    std::vector<ItemFile> files;
    if (format == Format::Maildir) {
        for (const char* sub : {"cur", "new"}) {
            const QString subdir = QLatin1String(sub);
            const QStringList names = Entries(folder.dir + QLatin1Char('/') + subdir, QDir::Files);
            // The unique name ends before the colon: "cur/17.host:2,S" gives "17.host". It stays
            // the same when a message moves from new to cur or its flags change. A name without a
            // colon is taken whole.
            for (const QString& name : names)
                files.push_back({subdir + QLatin1Char('/') + name, name.left(name.indexOf(QLatin1Char(':')))});
        }
        // The path settles the order when both subdirectories hold the same unique name.
        std::sort(files.begin(), files.end(), [](const ItemFile& a, const ItemFile& b) {
            return a.uniqueName != b.uniqueName ? a.uniqueName < b.uniqueName : a.relativePath < b.relativePath;
        });
        return files;
    }
    if (format == Format::None)
        return files;
    const QStringList names = SortedFiles(folder.dir);
    for (const QString& name : names) {
        // Files of other formats in a mixed folder are passed over.
        if (FileFormat(name) == format)
            files.push_back({name, name});
    }
    return files;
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
        // Modified UTF-7, as IMAP uses for mailbox names: "&", base64 of big-endian UTF-16, "-".
        // In "Entw&APw-rfe", "APw" decodes to the bytes 00 FC, the letter ü, giving "Entwürfe".
        const qsizetype end = name.indexOf(QLatin1Char('-'), i + 1);
        if (end < 0)
            return out + name.mid(i);  // not modified UTF-7 after all
        if (end == i + 1) {
            out += QLatin1Char('&');  // "&-" is the ampersand itself
        } else {
            // This base64 variant writes a comma where the usual alphabet has a slash, which could
            // not stand in a file name.
            QByteArray base64 = name.mid(i + 1, end - i - 1).toLatin1().replace(',', '/');
            const QByteArray utf16 = QByteArray::fromBase64(base64);
            // Takes two bytes per UTF-16 unit and ignores an odd last byte; a character outside
            // the basic plane arrives as two units in turn.
            for (qsizetype k = 0; k + 1 < utf16.size(); k += 2)
                out += QChar(static_cast<char16_t>((static_cast<uchar>(utf16.at(k)) << 8) | static_cast<uchar>(utf16.at(k + 1))));
        }
        // Continues at the closing "-", which the loop's increment then skips.
        i = end;
    }
    return out;
}

}  // namespace tw::pimdir
