#pragma once

// A new file that takes the place of whatever stands at a path only when it is committed, whole:
// a sync tool or the handheld never sees half a file, and a run that fails, is cancelled or is
// killed leaves the old file as it was.
//
// The content is written into an unnamed file in the same folder (O_TMPFILE) where the file
// system has them, else into a temporary file named "<name>.partial-XXXXXX" beside the path.
// Either is created with mode 0600 (the file holds the user's private mail) and holds an
// exclusive lock for as long as it is open. Commit gives it a temporary name and renames that
// onto the path; rename never follows a link, so a link at the path is replaced itself and
// what it pointed to is left alone.
//
// A temporary file of ours that a killed run left behind (named as above, owned by the user,
// and locked by no one) is removed when the next file for the same path is opened.
//
// fileName() is the path the file will take; every error text names it.

#include <QFile>
#include <QString>

namespace tw {

class ReplacingFile : public QFile {
    Q_OBJECT

public:
    enum class Unnamed { IfSupported, Never };

    // `unnamed` Never writes through a named temporary file even where unnamed ones exist, as
    // on file systems without them (vfat, some network file systems).
    explicit ReplacingFile(const QString& path, Unnamed unnamed = Unnamed::IfSupported);
    ~ReplacingFile() override;

    // Creates the temporary file (write-only modes only). False with errorString() naming the
    // path when the folder cannot take a new file.
    bool open(OpenMode mode) override;

    // Writes out, syncs, and puts the file at the path. False with errorString() when the file
    // could not be written or put in place; the temporary file is then gone.
    bool commit();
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
    // short write on a full disk as an unknown error). What could not be written stays buffered
    // and is written again by the next flush.
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool WriteOut();
    bool WriteAll(const char* data, qint64 size, qint64* written);
    bool CreateTemporary();
    void RemoveStaleTemporaries();
    bool Fail(const QString& what, int error);
    bool Fail(const QString& what, const QString& reason);
    void CloseDirectory();

    QString path_;
    Unnamed unnamed_;
    int dirFd_ = -1;
    QByteArray dirPath_;
    QByteArray fileName_;  // the last segment of the path, as bytes
    QByteArray tempName_;  // a named temporary file's name; empty while unnamed
    QByteArray buffer_;    // written, not yet handed to the file system
    bool unnamedOpen_ = false;
};

}  // namespace tw
