#pragma once

// How directories become stores, folders and item files.
//
// A folder's subfolders are its subdirectories (hidden ones skipped) and the mbox files in its
// directory; for a Maildir, its Maildir++ subfolders too: the directories ".A", ".A.B" beside
// its cur/new/tmp are the folders A and A\B. The layouts of mail programs add two more places:
// Thunderbird keeps the subfolders of the mbox file A in the directory "A.sbd" beside it, KMail
// those of the folder A in the hidden directory ".A.directory" beside it. A folder's kind comes
// from what it holds (see DetectContent).

#include "common/ItemKind.h"
#include "sources/pimdir/ItemFiles.h"
#include "sources/pimdir/StoreLayout.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::pimdir {

// A directory by its device and inode number: the same directory however it is reached.
struct DirId {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const DirId&) const = default;
};

struct FolderPlace {
    QString dir;         // the folder's directory; empty for a Maildir++ level or an mbox file
    QString mbox;        // the mbox file that holds the folder's mail, if it is one
    QString file;        // a folder of one calendar or card file of `dir` (a composed store's part): its name
    QString subDir;      // a directory beside it that holds more of its subfolders (A.sbd, .A.directory)
    QString name;        // the folder's name
    QString folderPath;  // \Store\A\B
    QString plusRoot;    // the Maildir whose Maildir++ folders hold this one's subfolders
    QString plusPrefix;  // this folder's Maildir++ name (".A.B"); empty for the Maildir itself
    int depth = 0;
    QString storeRoot;           // the store's directory with every link resolved
    std::vector<DirId> lineage;  // the directories on the way down to this one, itself included
    std::shared_ptr<const EntryTable> table;  // the folder's entries, when a database keeps them
    std::shared_ptr<const MailTable> mailTable;  // the folder's messages, when a program's index lists them
    std::optional<ItemKind> kind;  // set by a composed store: the folder's kind, whatever it holds
    // One kind's share of its parent's calendar directory (see KindFolders): the same
    // directory, so it has no subfolders of its own.
    bool kindShare = false;
};

// Mh: a directory of numbered message files ("1", "2", "17"), as MH programs keep a folder.
enum class Format { None, Maildir, Eml, VCard, ICalendar, Text, Mbox, Mh };

struct FolderContent {
    Format format = Format::None;
    ItemKind kind = ItemKind::Mail;
    // Of a calendar directory: the other kinds of entry its sample holds, in the order
    // appointments, tasks, journal (see KindFolders).
    std::vector<ItemKind> otherKinds;
};

// The store at a directory: named by the first line of its "displayname" file, else by the
// directory's name. Throws an Error when the directory does not exist or cannot be read. A
// folder's directory is named by its "displayname" file the same way (calendar and contact
// sync tools name collections so).
FolderPlace StorePlace(const QString& dir);

// The Maildir++ folders of the Maildirs seen so far: each Maildir's hidden subdirectories,
// listed once (again when the Maildir's directory changes) and each checked once for being a
// Maildir, so that every level of them finds its subfolders without listing the Maildir again.
// A store of 2,000 such folders otherwise lists its Maildir 2,000 times.
class MaildirPlusIndex {
public:
    MaildirPlusIndex();
    ~MaildirPlusIndex();
    MaildirPlusIndex(const MaildirPlusIndex&) = delete;
    MaildirPlusIndex& operator=(const MaildirPlusIndex&) = delete;

    // Calls `take(name)` for each Maildir++ folder of the Maildir `root` whose name begins with
    // `prefix` (".A." for the folders below A), in name order.
    void ForEachBelow(const QString& root, const QString& prefix, const std::function<void(const QString&)>& take);

private:
    struct Listing;
    std::map<QString, std::unique_ptr<Listing>> roots_;
};

// A composed store's folder for one of its parts, below the store `store` (or a part above it):
// a directory or mbox file as StorePlace reads one, a table, or a heading of no content. A part
// whose path does not exist or cannot be read is a folder whose items throw an Error saying so.
FolderPlace PartPlace(const FolderPlace& store, const StorePart& part);

// Subfolders in name order; `index` keeps the Maildir++ listings from one call to the next. A
// directory already on the way down (a link or mount that loops) is no subfolder, nor is one
// reached through a link into the store itself (it is shown at its own place), so the walk ends
// and shows every directory once. `content` is the folder's own (DetectContent): a calendar
// that holds several kinds of entry has its kind folders among them.
std::vector<FolderPlace> ChildFolders(const FolderPlace& folder, MaildirPlusIndex* index = nullptr,
                                      const FolderContent* content = nullptr);

// A calendar directory that holds entries of several kinds keeps the kind of most of them; each
// other kind is a subfolder of it, over the same directory, named as users know the kind
// ("Calendar", "Tasks", "Journal"). Nothing for a folder whose kind is set (a composed store's
// part, or such a subfolder itself).
std::vector<FolderPlace> KindFolders(const FolderPlace& folder, const FolderContent& content);

// An mbox file or a Maildir (cur/, with or without new/): mail, or notes when its first message
// is a KDE note. Otherwise the files decide, the most numerous format winning (ties in the order
// mail, contacts, calendar, notes): .eml and numbered message files (MH) mail, .vcf contacts,
// .ics and .vcs the kind of most components in its first files, .txt/.md notes. None: a mail
// container.
FolderContent DetectContent(const FolderPlace& folder);

// The folder's item files in name order (Maildir: cur/ and new/ together, by unique name), in a
// list sized by `tally` (what TallyItemFiles gave a moment ago); past `memoryBytes` of names the
// list is kept in a scratch file, or in memory all the same where none can be written.
ItemFiles ListItemFiles(const FolderPlace& folder, Format format, const FileTally& tally = {},
                        size_t memoryBytes = ItemFiles::kMemoryBytes);

// The folder's item files counted, without keeping their names.
FileTally TallyItemFiles(const FolderPlace& folder, Format format);

// A Maildir++ name in IMAP's modified UTF-7 ("Entw&APw-rfe") as text ("Entwürfe").
QString DecodeMailboxName(const QString& name);

}  // namespace tw::pimdir
