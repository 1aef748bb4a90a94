/*
 * Writes a file so that its path leads either to what was there before or to the complete new
 * content. open() creates a locked temporary file in the target's own folder, writes pass through
 * a 64 KB buffer into it, and only commit() renames it over the target. Every other end, whether
 * close(), cancelWriting() or destruction, throws the temporary file away. The folder is held open
 * as dirFd_ from open() to the end, and temporary names are resolved against it, not against the
 * path. The lock tells a running export's file from a leftover, which the next open() for the same
 * target removes.
 */
#include "export/ReplacingFile.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

constexpr char kPartial[] = ".partial-";
constexpr int kRandomChars = 6;
constexpr int kMaxNameBytes = NAME_MAX;
constexpr qint64 kBufferBytes = 64 * 1024;
// Where the file system refuses locks, a temporary file this old cannot belong to a running
// export (a run writes its file continuously).
constexpr qint64 kUnlockableStaleSecs = 24 * 60 * 60;

QByteArray RandomPart()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray part(kRandomChars, 'x');
    // sizeof counts the terminating zero, hence the - 1; bounded() excludes its limit, so the
    // index runs from 0 to 61.
    for (char& c : part)
        c = kChars[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kChars - 1))];
    return part;
}

// Must accept exactly what RandomPart() makes. A shorter text fails at its terminating zero, so
// nothing past its end is read; a longer one fails the last check.
bool IsRandomPart(const char* text)
{
    for (int i = 0; i < kRandomChars; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return text[kRandomChars] == '\0';
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    // An inode number is unique only within its device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name still leads to the open file (no one removed or replaced it meanwhile).
bool NameLeadsTo(int dirFd, const QByteArray& name, int fd)
{
    // With AT_SYMLINK_NOFOLLOW, a symbolic link put under the name counts as a different file,
    // even if it points to this one.
    struct stat byName {};
    struct stat byFd {};
    return fstatat(dirFd, name.constData(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &byFd) == 0
           && SameFile(byName, byFd);
}

// A leftover of a killed run: a plain file of this user's, which no running export holds.
bool IsStale(int dirFd, const char* name)
{
    // The name may belong to anything: O_NONBLOCK keeps a FIFO from hanging the open, and
    // O_NOFOLLOW refuses a symbolic link.
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat facts {};
    bool stale = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_uid == geteuid();
    if (stale) {
        // EWOULDBLOCK means that someone holds the lock, so the file is in use. After any other
        // error the lock says nothing, and the file's age decides.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            stale = errno != EWOULDBLOCK
                    && facts.st_mtime < QDateTime::currentSecsSinceEpoch() - kUnlockableStaleSecs;
        stale = stale && NameLeadsTo(dirFd, QByteArray(name), fd);
    }
    close(fd);  // releases the lock
    return stale;
}

}  // namespace

ReplacingFile::ReplacingFile(const QString& path, Unnamed unnamed) : QFile(path), path_(path), unnamed_(unnamed)
{
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    // "/a/b.csv" gives "/a" and "b.csv", "/b.csv" gives "/" and "b.csv", and a bare "b.csv" gives
    // "." as its folder.
    dirPath_ = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : native.left(slash));
    fileName_ = native.mid(slash + 1);
}

ReplacingFile::~ReplacingFile()
{
    cancelWriting();
}

// Leaves room for the marker and the random part within NAME_MAX: with 255 bytes, 255 - 9 - 6 =
// 240 bytes of the name are kept. Creation and clean-up must both use this prefix, or leftovers
// are not found.
QByteArray ReplacingFile::TemporaryPrefix(const QByteArray& fileName)
{
    const int room = kMaxNameBytes - static_cast<int>(sizeof kPartial - 1) - kRandomChars;
    QByteArray kept = fileName.left(room);
    // Never end inside a multi-byte character.
    if (kept.size() < fileName.size()) {
        // Looks at the first byte dropped: while it continues a UTF-8 character, one more byte
        // goes. If a character takes bytes 239 and 240, a cut at 240 moves back to 239.
        while (!kept.isEmpty() && (static_cast<unsigned char>(fileName.at(kept.size())) & 0xC0) == 0x80)
            kept.chop(1);
    }
    return kept + kPartial;
}

bool ReplacingFile::Fail(const QString& what, int error)
{
    return Fail(what, qt_error_string(error));
}

bool ReplacingFile::Fail(const QString& what, const QString& reason)
{
    setErrorString(QStringLiteral("The export file %1 %2: %3").arg(fileName(), what, reason));
    return false;
}

void ReplacingFile::CloseDirectory()
{
    if (dirFd_ >= 0)
        ::close(dirFd_);
    dirFd_ = -1;
}

bool ReplacingFile::open(OpenMode mode)
{
    if (isOpen() || dirFd_ >= 0) {
        setErrorString(QStringLiteral("The export file %1 is already open.").arg(fileName()));
        return false;
    }
    // ReadWrite contains the ReadOnly bit and is refused too. Other flags in `mode` have no
    // effect, since CreateTemporary() opens with its own.
    if ((mode & ReadOnly) || (mode & Append) || !(mode & WriteOnly)) {
        setErrorString(QStringLiteral("The export file %1 can only be written anew.").arg(fileName()));
        return false;
    }
    if (fileName_.isEmpty() || fileName_ == "." || fileName_ == "..")
        return Fail(QStringLiteral("cannot be created"), EISDIR);
    dirFd_ = ::open(dirPath_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0)
        return Fail(QStringLiteral("cannot be created"), errno);
    RemoveStaleTemporaries();
    if (!CreateTemporary()) {
        CloseDirectory();
        return false;
    }
    return true;
}

// Tries a file without a name first, if asked to, since a killed run leaves nothing of it behind;
// otherwise it tries up to 100 random names. The mode 0600 stays with the file through commit().
bool ReplacingFile::CreateTemporary()
{
    int fd = -1;
    if (unnamed_ == Unnamed::IfSupported) {
        fd = openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // Without support the call fails in one of these ways; any other failure is the folder's.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Fail(QStringLiteral("cannot be created"), errno);
        // Even a nameless file is locked: commit() gives it a temporary name for a moment, and
        // another run's clean-up could meet it there. File systems without locks are put up with.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
            const int error = errno;
            ::close(fd);
            return Fail(QStringLiteral("cannot be created"), error);
        }
    }
    unnamedOpen_ = fd >= 0;
    const QByteArray prefix = TemporaryPrefix(fileName_);
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const QByteArray name = prefix + RandomPart();
        fd = openat(dirFd_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Fail(QStringLiteral("cannot be created"), errno);
        }
        // Locked at once, and still under its name: another program's clean-up of stale files
        // may have taken it in the moment between.
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0 || errno == ENOLCK || errno == EOPNOTSUPP;
        if (!locked || !NameLeadsTo(dirFd_, name, fd)) {
            ::close(fd);
            fd = -1;
            continue;
        }
        // Recorded only once the file is locked and still under its name, because cancelWriting()
        // unlinks whatever is named here.
        tempName_ = name;
    }
    if (fd < 0)
        return Fail(QStringLiteral("cannot be created"), EEXIST);
    // Unbuffered, because WriteAll() writes to the descriptor directly. AutoCloseHandle passes the
    // descriptor to QFile, whose close also releases the lock; if this open fails, it is still
    // ours to close.
    if (!QFile::open(fd, WriteOnly | Unbuffered, AutoCloseHandle)) {
        ::close(fd);
        if (!tempName_.isEmpty())
            unlinkat(dirFd_, tempName_.constData(), 0);
        tempName_.clear();
        return Fail(QStringLiteral("cannot be created"), EBADF);
    }
    return true;
}

void ReplacingFile::RemoveStaleTemporaries()
{
    // A second descriptor for the scan, since closedir() closes the one it was given and dirFd_
    // must stay open.
    const int scanFd = openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0)
        return;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(scanFd), closedir);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    const QByteArray prefix = TemporaryPrefix(fileName_);
    while (const dirent* entry = readdir(dir.get())) {
        // The prefix must match first: only then is the entry long enough to look behind it.
        if (qstrncmp(entry->d_name, prefix.constData(), static_cast<uint>(prefix.size())) != 0
            || !IsRandomPart(entry->d_name + prefix.size()))
            continue;
        if (IsStale(dirFd_, entry->d_name))
            unlinkat(dirFd_, entry->d_name, 0);
    }
}

// write() may take only part of the data, so it is repeated for the rest. `written` is right after
// a failure too, and the callers rely on that.
bool ReplacingFile::WriteAll(const char* data, qint64 size, qint64* written)
{
    *written = 0;
    while (*written < size) {
        const ssize_t n = ::write(handle(), data + *written, static_cast<size_t>(size - *written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(QStringLiteral("could not be written"), n < 0 ? errno : EIO);
        *written += n;
    }
    return true;
}

bool ReplacingFile::WriteOut()
{
    qint64 written = 0;
    const bool ok = WriteAll(buffer_.constData(), buffer_.size(), &written);
    // Only what reached the file is removed, so after a failure the buffer starts with the first
    // unwritten byte.
    buffer_.remove(0, static_cast<int>(written));
    return ok;
}

qint64 ReplacingFile::writeData(const char* data, qint64 size)
{
    // Keeps the buffer at 64 KB or less: with 60 KB waiting, a write of 10 KB first sends out the
    // 60 and then buffers the 10. On failure nothing of the new data has been taken.
    if (!buffer_.isEmpty() && buffer_.size() + size > kBufferBytes && !WriteOut())
        return -1;
    // A block of 64 KB or more skips the buffer, but only while that is empty, or it would
    // overtake earlier bytes.
    if (buffer_.isEmpty() && size >= kBufferBytes) {
        qint64 written = 0;
        return WriteAll(data, size, &written) ? size : (written > 0 ? written : -1);
    }
    buffer_.append(data, static_cast<int>(size));
    return size;
}

bool ReplacingFile::seek(qint64 offset)
{
    // The buffered bytes belong at the old position; written after the move, they would land at
    // the new one.
    if (isOpen() && !buffer_.isEmpty() && !WriteOut())
        return false;
    return QFile::seek(offset);
}

// The order matters: the data is flushed and synced before the rename, so that a power cut cannot
// leave the target's name on a file whose content never reached the disk. A failure up to and
// including the rename drops the temporary file and leaves the target as it was.
bool ReplacingFile::commit()
{
    if (!isOpen()) {
        setErrorString(QStringLiteral("The export file %1 is not open.").arg(fileName()));
        return false;
    }
    const auto failed = [this](const QString& what, const QString& reason) {
        Fail(what, reason);
        // Closing the file clears the error string, so it is saved and set again.
        const QString text = errorString();
        cancelWriting();
        setErrorString(text);
        return false;
    };
    const auto failedErrno = [&](const QString& what, int error) { return failed(what, qt_error_string(error)); };
    if (!buffer_.isEmpty() && !WriteOut()) {
        const QString text = errorString();
        cancelWriting();
        setErrorString(text);
        return false;
    }
    const int fd = handle();
    if (fdatasync(fd) != 0)
        return failedErrno(QStringLiteral("could not be written"), errno);

    // The folder opened at the start must still be the one at the path: a folder moved away
    // or replaced during the run would take the file somewhere the user does not look.
    struct stat opened {};
    struct stat atPath {};
    if (fstat(dirFd_, &opened) != 0 || stat(dirPath_.constData(), &atPath) != 0 || !SameFile(opened, atPath))
        return failed(QStringLiteral("could not be put in place"),
                      QStringLiteral("its folder was moved or replaced while the file was written"));

    if (unnamedOpen_) {
        // An unnamed file gets a name of its own first: a link cannot replace what is there.
        const QByteArray prefix = TemporaryPrefix(fileName_);
        // The entry in /proc is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes linkat()
        // name the file and not that link.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 0; tempName_.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray name = prefix + RandomPart();
            int rc = linkat(AT_FDCWD, self.constData(), dirFd_, name.constData(), AT_SYMLINK_FOLLOW);
            if (rc != 0 && errno == ENOENT)  // no /proc
                rc = linkat(fd, "", dirFd_, name.constData(), AT_EMPTY_PATH);
            if (rc == 0)
                tempName_ = name;
            else if (errno != EEXIST)
                return failedErrno(QStringLiteral("could not be put in place"), errno);
        }
        if (tempName_.isEmpty())
            return failedErrno(QStringLiteral("could not be put in place"), EEXIST);
    }
    // Replaces an existing target in one step. Both names are in the same folder, so the rename
    // never crosses file systems.
    if (renameat(dirFd_, tempName_.constData(), dirFd_, fileName_.constData()) != 0)
        return failedErrno(QStringLiteral("could not be put in place"), errno);
    // The name is gone after the rename; cleared, it leaves a later cancelWriting() nothing to
    // unlink.
    tempName_.clear();
    fsync(dirFd_);  // the rename itself survives a power cut; a failure changes nothing here
    QFile::close();
    unnamedOpen_ = false;
    CloseDirectory();
    return true;
}

// Closing is not committing: without an earlier commit() everything written is lost; after one,
// this does nothing.
void ReplacingFile::close()
{
    cancelWriting();
}

void ReplacingFile::cancelWriting()
{
    // Unlinked before the descriptor is closed, so the lock is held until the name is gone, and
    // before CloseDirectory(), since the name is resolved against dirFd_.
    if (!tempName_.isEmpty() && dirFd_ >= 0)
        unlinkat(dirFd_, tempName_.constData(), 0);
    tempName_.clear();
    buffer_.clear();
    if (isOpen())
        QFile::close();  // an unnamed file vanishes with its descriptor
    unnamedOpen_ = false;
    CloseDirectory();
}

}  // namespace tw
