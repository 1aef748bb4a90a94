#pragma once

// A new file that appears at its path whole or not at all: a sync tool or the handheld never
// sees half a file, and a run that fails, is cancelled or is killed leaves the path as it was.
//
// The content is written into an unnamed file in the same folder (O_TMPFILE) where the file
// system has them, else into a temporary file named "<name>.partial-XXXXXX" beside the path
// (<name> the path's own file name, or that of another path the caller names, so that one scan
// finds the leftovers of a whole run). Either is created with mode 0600 (the user's private
// mail) and holds an exclusive lock for as long as it is open. commit() gives it the mode of the
// plain file it replaces, else the mode the umask gives a new file, and then places it:
//
// - Replace: it takes the place of whatever stands at the path. It gets a temporary name and
//   is renamed onto the path; rename never follows a link, so a link at the path is replaced
//   itself and what it pointed to is left alone.
// - KeepExisting: it is linked to the path only if nothing stands there (nothing is replaced,
//   and no link is followed); FoundExisting() then tells that something did.
//
// Opening a Replace file removes the temporary files of ours that a killed run left behind for
// that name (named as above, owned by the user, and locked by no one).
//
// fileName() is the path the file will take; every error text names it.

#include <QFile>
#include <QString>
#include <memory>
#include <thread>

namespace tw {

class WholeFile : public QFile {
    Q_OBJECT

public:
    enum class Placement { Replace, KeepExisting };
    enum class Unnamed { IfSupported, Never };

    struct Options {
        Placement placement = Placement::Replace;
        // Never writes through a named temporary file even where unnamed ones exist, as on file
        // systems without them (vfat, some network file systems).
        Unnamed unnamed = Unnamed::IfSupported;
        // The path whose name the temporary file's name begins with; empty: this one's.
        QString temporaryNameOf;
        // What the error texts call the file.
        QString noun = QStringLiteral("export file");
        // Whether commit() waits until the content is on the disk (fdatasync) before placing
        // it, so that it survives a power cut whole. It costs milliseconds per file.
        bool sync = true;
        // Whether the placed file keeps the mode it was written with, 0600, whatever it replaces
        // and whatever the umask (a file only the program reads, holding private mail).
        bool keepPrivate = false;
        // Whether what the system keeps in memory of the file it replaces is given back while
        // this one is written, on a thread of its own: the replacement then need not stop to
        // free it (a large export file takes tens of milliseconds). For a file the program does
        // not read; the file itself is left as it is.
        bool releaseReplaced = false;
    };

    explicit WholeFile(const QString& path) : WholeFile(path, Options()) {}
    WholeFile(const QString& path, Options options);
    ~WholeFile() override;

    // Creates the temporary file (write-only modes only). False with errorString() naming the
    // path when the folder cannot take a new file.
    bool open(OpenMode mode) override;

    // Writes out, syncs, and places the file at the path. False with errorString() when the
    // file could not be written or placed, or (KeepExisting) something stood at the path; the
    // temporary file is gone either way.
    bool commit();
    // After commit() of a KeepExisting file gave false: something stood at the path.
    bool FoundExisting() const { return foundExisting_; }
    // The size of what has been written so far.
    qint64 WrittenSize();
    // Discards the temporary file; the path is left as it was. close() does the same: only
    // commit() puts the file in place.
    void cancelWriting();
    void close() override;

    // The path the file will take (QFile forgets it once opened on a descriptor).
    QString fileName() const override { return path_; }
    // Writes out what is buffered first.
    bool seek(qint64 offset) override;

    // The name a temporary file for `fileName` starts with, fitting the 255 bytes of a name
    // together with its six random characters.
    static QByteArray TemporaryPrefix(const QByteArray& fileName);

protected:
    // Buffered here rather than by QFile, so that a failing write tells why (QFile reports a
    // short write on a full disk as an unknown error). A full buffer is written on a thread of
    // its own while the caller fills the next; a failure of that write is told by the next call
    // that writes, seeks or commits. What could not be written stays buffered and is written
    // again by the next flush.
    qint64 writeData(const char* data, qint64 size) override;

private:
    class WriteBehind;

    bool HandOver();
    bool Settle();
    bool WriteOut();
    bool WriteAll(const char* data, qint64 size, qint64* written);
    bool CreateTemporary();
    void RemoveStaleTemporaries();
    bool Fail(const QString& what, int error);
    bool Fail(const QString& what, const QString& reason);
    void CloseDirectory();
    void ReleaseReplaced();
    void AwaitRelease();

    bool Place(int fd);
    // Discards the temporary file after a failure, keeping the failure's text; false.
    bool Abandon();
    bool LinkUnnamed(int fd, const QByteArray& name);
    bool LinkNamed();

    QString path_;
    Options options_;
    QByteArray prefix_;    // of temporary names
    bool foundExisting_ = false;
    int dirFd_ = -1;
    QByteArray dirPath_;
    QByteArray fileName_;  // the last segment of the path, as bytes
    QByteArray tempName_;  // a named temporary file's name; empty while unnamed
    QByteArray buffer_;    // written, not yet handed to the file system
    std::unique_ptr<WriteBehind> behind_;  // writing the buffer filled before, once one was
    bool unnamedOpen_ = false;
    std::thread release_;  // giving back the memory of the file to be replaced
};

}  // namespace tw
