#pragma once

// A store that a PIM program keeps in several places of its own: its mail directories, its
// calendar and address-book files and the entries of its databases, put together as one store
// whose folders are named as the program names them ("Thunderbird" holding "Local Folders",
// "Personal Address Book", "Home"). The program's own files decide the layout (see the suites);
// each folder is then read as the directory source reads any folder.

#include "common/ItemKind.h"
#include "outlook/Outlook.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tw::pimdir {

// Entries kept in a database file: each one an iCalendar or vCard text, read when the folder's
// items are taken. `read` throws outlook::Error naming the file when it cannot be read.
struct EntryTable {
    QString file;  // the database: its stamp tells a change, its path names it in messages
    bool vcard = false;  // vCard texts; else iCalendar texts (a VCALENDAR each)
    std::function<std::vector<QByteArray>()> read;
    // What of the entries `read` left out, one sentence (a log of changes too large to read);
    // each item read tells it. None, or empty: nothing.
    std::function<QString()> leftOut;
};

// Mail a program keeps one file per message in a cache of its own, listed by its own index
// rather than by the files there are: a message the index lists that was never fetched has no
// file, and `missing` says so.
struct MailFile {
    QString path;
    QString uniqueName;  // stable from run to run: names the item's EntryID
    QString missing;  // why there is no file to read; empty when there is one
};

struct MailTable {
    // Throws outlook::Error naming the index when it cannot be read.
    std::function<std::vector<MailFile>()> list;
};

// One folder of a composed store.
struct StorePart {
    QString name;  // as the program names it
    // A directory, mbox file or calendar/card file, read as the directory source reads one: its
    // subfolders are the directory's. Empty for a table.
    QString path;
    std::shared_ptr<const EntryTable> table;  // the folder's entries, when they are kept in a database
    std::optional<ItemKind> kind;  // the folder's kind; of a calendar, only its components of this kind
    std::shared_ptr<const MailTable> mail;  // the folder's messages, when a program's index lists them
    // The subfolders as the program lists them. A part that sets them, or a part of no path,
    // table or mail (a heading such as an account), has these and no others.
    std::vector<StorePart> parts;
    // What the program keeps of the folder that is not read, for the folder list to tell ("offline
    // use is off for it in Thunderbird: its mail stays on the server").
    QString note;
};

struct StoreLayout {
    QString name;  // the store's name: the program's, with the profile or account where there are several
    std::vector<StorePart> parts;  // its folders, in this order
    QStringList covers;  // directories the store shows, that are not also shown as stores of their own
    // Why the store cannot be read at all, naming the file (a profile's settings): it then has
    // no parts, and the link goes on without it, saying so. Empty for a store that can be read.
    QString unreadable;
};

// The composed stores after one another, each a store of the directory source.
std::shared_ptr<outlook::Application> OpenComposedStores(std::vector<StoreLayout> layouts);

}  // namespace tw::pimdir
