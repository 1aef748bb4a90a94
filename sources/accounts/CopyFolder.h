#pragma once

// One folder of an account's offline copy brought up to date as a whole: the new state is put
// together beside the old one (unchanged files as hard links, new ones written whole first)
// and exchanged with it in one rename. A download that stops half way leaves the folder as it
// was, and a reader never sees half a mail.

#include <QByteArray>
#include <QString>

namespace tw::accounts {

class FolderUpdate {
public:
    // `live` is the folder's directory (it may not exist yet); the new state is built in a
    // directory of `stagingRoot`, on the same file system.
    FolderUpdate(QString live, const QString& stagingRoot);
    ~FolderUpdate();
    FolderUpdate(const FolderUpdate&) = delete;
    FolderUpdate& operator=(const FolderUpdate&) = delete;

    // False, with why, when the staging directory cannot be made.
    bool Begin(QString& why);
    // The live folder's file `from` (relative) under the name `to` in the new state.
    bool Keep(const QString& from, const QString& to);
    // A new file `to` (relative, in an existing subdirectory) with these bytes, written whole
    // before it gets its name.
    bool Write(const QString& to, const QByteArray& bytes);
    bool MakeDir(const QString& relative);
    // Puts the new state in the live folder's place; the old one is removed.
    bool Commit(QString& why);

private:
    QString live_;
    QString staging_;
    bool committed_ = false;
};

// Removes a directory tree that is the account's own (a folder gone from the server).
bool RemoveCopyDir(const QString& dir);

}  // namespace tw::accounts
