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

// One folder of a composed store.
struct StorePart {
    QString name;  // as the program names it
    // A directory, mbox file or calendar/card file, read as the directory source reads one: its
    // subfolders are the directory's. Empty for a table.
    QString path;
    std::shared_ptr<const EntryTable> table;  // the folder's entries, when they are kept in a database
    std::optional<ItemKind> kind;  // the folder's kind; of a calendar, only its components of this kind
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
