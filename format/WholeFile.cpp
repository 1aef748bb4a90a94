#include "format/WholeFile.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tw {

namespace {

constexpr char kPartial[] = ".partial-";
constexpr int kRandomChars = 6;
constexpr int kMaxNameBytes = NAME_MAX;
// Each hand-over to the writing thread costs a wake-up of it and of the caller: a large buffer
// makes few of them.
constexpr qint64 kBufferBytes = 1024 * 1024;
// Where the file system refuses locks, a temporary file this old cannot belong to a running
// export (a run writes its file continuously).
constexpr qint64 kUnlockableStaleSecs = 24 * 60 * 60;

// Writes all of `bytes` at the descriptor's offset; 0, or the errno of the write that failed
// after `written` bytes.
int WriteFully(int fd, const char* bytes, qint64 size, qint64* written)
{
    *written = 0;
    while (*written < size) {
        const ssize_t n = ::write(fd, bytes + *written, static_cast<size_t>(size - *written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        *written += n;
    }
    return 0;
}

QByteArray RandomPart()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray part(kRandomChars, 'x');
    for (char& c : part)
        c = kChars[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kChars - 1))];
    return part;
}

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
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name still leads to the open file (no one removed or replaced it meanwhile).
bool NameLeadsTo(int dirFd, const QByteArray& name, int fd)
{
    struct stat byName {};
    struct stat byFd {};
    return fstatat(dirFd, name.constData(), &byName, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &byFd) == 0
           && SameFile(byName, byFd);
}

// The process's file mode creation mask, read without changing it (umask() can only be read by
// setting it, which would race with other threads creating files). Where it cannot be read the
// file stays private.
mode_t ProcessUmask()
{
    std::unique_ptr<FILE, int (*)(FILE*)> status(std::fopen("/proc/self/status", "re"), std::fclose);
    if (!status)
        return 077;
    char line[256];
    while (std::fgets(line, sizeof line, status.get())) {
        unsigned int mask = 0;
        if (std::sscanf(line, "Umask: %o", &mask) == 1)
            return static_cast<mode_t>(mask & 0777);
    }
    return 077;
}

// The mode the placed file gets: that of the plain file it replaces, so that a file shared with
// a sync tool stays readable to it; otherwise what the user's umask gives a new file.
mode_t ModeToPlace(int dirFd, const QByteArray& name, bool replacing)
{
    struct stat facts {};
    if (replacing && fstatat(dirFd, name.constData(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(facts.st_mode))
        return facts.st_mode & 0777;
    return 0666 & ~ProcessUmask();
}

// A leftover of a killed run: a plain file of this user's, which no running export holds.
bool IsStale(int dirFd, const char* name)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat facts {};
    bool stale = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_uid == geteuid();
    if (stale) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0)
            stale = errno != EWOULDBLOCK
                    && facts.st_mtime < QDateTime::currentSecsSinceEpoch() - kUnlockableStaleSecs;
        stale = stale && NameLeadsTo(dirFd, QByteArray(name), fd);
    }
    close(fd);  // releases the lock
    return stale;
}

}  // namespace

// One buffer at a time written into the file on a thread of its own, so that copying a run's
// records into the file system goes on beside the reading and encoding of the next ones.
class WholeFile::WriteBehind {
public:
    // Each buffer written is sent on to the disk at once, so that what waits for the whole file
    // at the end (the sync; on ext4 the rename that replaces a file starts its write-out) waits
    // for the last of them only.
    explicit WriteBehind(int fd) : fd_(fd), thread_([this] { Run(); }) {}

    ~WriteBehind()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Takes the bytes to write and gives back the emptied buffer of the write before. Only once
    // Wait() told that write done.
    void Give(QByteArray& bytes)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            std::swap(bytes, pending_);
            busy_ = true;
        }
        changed_.notify_all();
    }

    // Waits until what was given is written: 0, or the errno of the write that failed, with what
    // it did not write moved to `rest`.
    int Wait(QByteArray& rest)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        const int error = error_;
        if (error != 0) {
            rest = std::move(pending_);
            pending_ = QByteArray();
            error_ = 0;
        }
        return error;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || stopping_; });
            if (!busy_)
                return;
            // The buffer is this thread's alone until busy_ is cleared.
            lock.unlock();
            qint64 written = 0;
            const int error = WriteFully(fd_, pending_.constData(), pending_.size(), &written);
            if (error != 0)
                pending_.remove(0, static_cast<int>(written));
            else
                pending_.resize(0);  // keeps its room for the next buffer
            if (written > 0) {
                // Only a hint: whatever it does not start, the sync at the end writes.
                const off_t end = ::lseek(fd_, 0, SEEK_CUR);
                if (end >= written)
                    ::sync_file_range(fd_, end - written, written, SYNC_FILE_RANGE_WRITE);
            }
            lock.lock();
            error_ = error;
            busy_ = false;
            changed_.notify_all();
        }
    }

    const int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    QByteArray pending_;
    bool busy_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;  // last: started once the rest is set up
};

WholeFile::WholeFile(const QString& path, Options options)
    : QFile(path), path_(path), options_(std::move(options))
{
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    dirPath_ = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : native.left(slash));
    fileName_ = native.mid(slash + 1);
    const QByteArray prefixOf = options_.temporaryNameOf.isEmpty() ? native : QFile::encodeName(options_.temporaryNameOf);
    prefix_ = TemporaryPrefix(prefixOf.mid(prefixOf.lastIndexOf('/') + 1));
}

WholeFile::~WholeFile()
{
    cancelWriting();
}

QByteArray WholeFile::TemporaryPrefix(const QByteArray& fileName)
{
    const int room = kMaxNameBytes - static_cast<int>(sizeof kPartial - 1) - kRandomChars;
    QByteArray kept = fileName.left(room);
    // Never end inside a multi-byte character.
    if (kept.size() < fileName.size()) {
        while (!kept.isEmpty() && (static_cast<unsigned char>(fileName.at(kept.size())) & 0xC0) == 0x80)
            kept.chop(1);
    }
    return kept + kPartial;
}

bool WholeFile::Fail(const QString& what, int error)
{
    return Fail(what, qt_error_string(error));
}

bool WholeFile::Fail(const QString& what, const QString& reason)
{
    setErrorString(QStringLiteral("The %1 %2 %3: %4").arg(options_.noun, fileName(), what, reason));
    return false;
}

void WholeFile::CloseDirectory()
{
    if (dirFd_ >= 0)
        ::close(dirFd_);
    dirFd_ = -1;
}

bool WholeFile::open(OpenMode mode)
{
    if (isOpen() || dirFd_ >= 0) {
        setErrorString(QStringLiteral("The %1 %2 is already open.").arg(options_.noun, fileName()));
        return false;
    }
    if ((mode & ReadOnly) || (mode & Append) || !(mode & WriteOnly)) {
        setErrorString(QStringLiteral("The %1 %2 can only be written anew.").arg(options_.noun, fileName()));
        return false;
    }
    if (fileName_.isEmpty() || fileName_ == "." || fileName_ == "..")
        return Fail(QStringLiteral("cannot be created"), EISDIR);
    dirFd_ = ::open(dirPath_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0)
        return Fail(QStringLiteral("cannot be created"), errno);
    foundExisting_ = false;
    if (options_.placement == Placement::Replace)
        RemoveStaleTemporaries();
    if (!CreateTemporary()) {
        CloseDirectory();
        return false;
    }
    if (options_.releaseReplaced && options_.placement == Placement::Replace)
        ReleaseReplaced();
    return true;
}

void WholeFile::ReleaseReplaced()
{
    const int fd = openat(dirFd_, fileName_.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat facts {};
    if (fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        return;
    }
    try {
        release_ = std::thread([fd] {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);  // a hint: what it leaves is freed on rename
            ::close(fd);
        });
    } catch (const std::system_error&) {
        ::close(fd);
    }
}

void WholeFile::AwaitRelease()
{
    if (release_.joinable())
        release_.join();
}

bool WholeFile::CreateTemporary()
{
    int fd = -1;
    if (options_.unnamed == Unnamed::IfSupported) {
        fd = openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // Without support the call fails in one of these ways; any other failure is the folder's.
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Fail(QStringLiteral("cannot be created"), errno);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
            const int error = errno;
            ::close(fd);
            return Fail(QStringLiteral("cannot be created"), error);
        }
    }
    unnamedOpen_ = fd >= 0;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const QByteArray name = prefix_ + RandomPart();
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
        tempName_ = name;
    }
    if (fd < 0)
        return Fail(QStringLiteral("cannot be created"), EEXIST);
    if (!QFile::open(fd, WriteOnly | Unbuffered, AutoCloseHandle)) {
        ::close(fd);
        if (!tempName_.isEmpty())
            unlinkat(dirFd_, tempName_.constData(), 0);
        tempName_.clear();
        return Fail(QStringLiteral("cannot be created"), EBADF);
    }
    return true;
}

void WholeFile::RemoveStaleTemporaries()
{
    const int scanFd = openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0)
        return;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(scanFd), closedir);
    if (!dir) {
        ::close(scanFd);
        return;
    }
    while (const dirent* entry = readdir(dir.get())) {
        if (qstrncmp(entry->d_name, prefix_.constData(), static_cast<uint>(prefix_.size())) != 0
            || !IsRandomPart(entry->d_name + prefix_.size()))
            continue;
        if (IsStale(dirFd_, entry->d_name))
            unlinkat(dirFd_, entry->d_name, 0);
    }
}

bool WholeFile::WriteAll(const char* data, qint64 size, qint64* written)
{
    const int error = WriteFully(handle(), data, size, written);
    return error == 0 || Fail(QStringLiteral("could not be written"), error);
}

// Waits for the buffer being written behind; false, with what it could not write back in front
// of the buffer, when that write failed.
bool WholeFile::Settle()
{
    if (!behind_)
        return true;
    QByteArray rest;
    const int error = behind_->Wait(rest);
    if (error == 0)
        return true;
    buffer_.prepend(rest);
    return Fail(QStringLiteral("could not be written"), error);
}

// Gives the full buffer to be written behind and starts an empty one.
bool WholeFile::HandOver()
{
    if (!Settle())
        return false;
    if (!behind_)
        behind_ = std::make_unique<WriteBehind>(handle());
    behind_->Give(buffer_);
    buffer_.reserve(kBufferBytes);  // so that emptying it keeps the room
    return true;
}

// Writes out everything, the buffer behind first, before the file is positioned or placed.
bool WholeFile::WriteOut()
{
    if (!Settle())
        return false;
    qint64 written = 0;
    const bool ok = WriteAll(buffer_.constData(), buffer_.size(), &written);
    buffer_.remove(0, static_cast<int>(written));
    return ok;
}

qint64 WholeFile::writeData(const char* data, qint64 size)
{
    if (!buffer_.isEmpty() && buffer_.size() + size > kBufferBytes && !HandOver())
        return -1;
    if (buffer_.isEmpty() && size >= kBufferBytes) {
        if (!Settle())
            return -1;
        qint64 written = 0;
        return WriteAll(data, size, &written) ? size : (written > 0 ? written : -1);
    }
    buffer_.append(data, static_cast<int>(size));
    return size;
}

bool WholeFile::seek(qint64 offset)
{
    if (isOpen() && !WriteOut())
        return false;
    return QFile::seek(offset);
}

bool WholeFile::commit()
{
    if (!isOpen()) {
        setErrorString(QStringLiteral("The %1 %2 is not open.").arg(options_.noun, fileName()));
        return false;
    }
    if (!WriteOut())
        return Abandon();
    behind_.reset();
    const int fd = handle();
    if (options_.sync && fdatasync(fd) != 0) {
        Fail(QStringLiteral("could not be written"), errno);
        return Abandon();
    }
    // The folder opened at the start must still be the one at the path: a folder moved away
    // or replaced during the run would take the file somewhere the user does not look.
    struct stat opened {};
    struct stat atPath {};
    if (fstat(dirFd_, &opened) != 0 || stat(dirPath_.constData(), &atPath) != 0 || !SameFile(opened, atPath)) {
        Fail(QStringLiteral("could not be put in place"),
             QStringLiteral("its folder was moved or replaced while the file was written"));
        return Abandon();
    }
    // Written private, given its mode only now that it is whole. A file system without modes
    // (vfat) refuses; the file is placed all the same.
    if (!options_.keepPrivate)
        fchmod(fd, ModeToPlace(dirFd_, fileName_, options_.placement == Placement::Replace));
    AwaitRelease();
    if (!Place(fd))
        return Abandon();
    if (!tempName_.isEmpty())  // the name it was written under, now linked to the path as well
        unlinkat(dirFd_, tempName_.constData(), 0);
    tempName_.clear();
    if (options_.sync)
        fsync(dirFd_);  // the new name survives a power cut; a failure changes nothing here
    QFile::close();
    unnamedOpen_ = false;
    CloseDirectory();
    return true;
}

bool WholeFile::Abandon()
{
    const QString text = errorString();
    cancelWriting();
    setErrorString(text);
    return false;
}

// Gives an unnamed file the name; false with errno when it cannot (EEXIST: taken).
bool WholeFile::LinkUnnamed(int fd, const QByteArray& name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (linkat(AT_FDCWD, self.constData(), dirFd_, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != ENOENT)  // without /proc, by the descriptor itself (needs the capability)
        return false;
    return linkat(fd, "", dirFd_, name.constData(), AT_EMPTY_PATH) == 0;
}

// Gives the named temporary the path's name too, never replacing what stands there; false with
// errno when it cannot (EEXIST: taken). A file system without hard links (vfat, the usual one of
// memory cards) moves the temporary to the name instead, just as carefully.
bool WholeFile::LinkNamed()
{
    if (linkat(dirFd_, tempName_.constData(), dirFd_, fileName_.constData(), 0) == 0)
        return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    if (renameat2(dirFd_, tempName_.constData(), dirFd_, fileName_.constData(), RENAME_NOREPLACE) != 0)
        return false;
    tempName_.clear();  // moved, so nothing is left to remove under that name
    return true;
}

// Puts the written file at the path, as the placement says.
bool WholeFile::Place(int fd)
{
    const QString placing = QStringLiteral("could not be put in place");
    if (options_.placement == Placement::KeepExisting) {
        // A link never replaces: what stands at the path (a file, a link) stays.
        const bool linked = unnamedOpen_ ? LinkUnnamed(fd, fileName_) : LinkNamed();
        if (!linked) {
            foundExisting_ = errno == EEXIST;
            return Fail(placing, errno);
        }
        return true;
    }
    if (unnamedOpen_) {
        // An unnamed file gets a name of its own first: a link cannot replace what is there.
        for (int attempt = 0; tempName_.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray name = prefix_ + RandomPart();
            if (LinkUnnamed(fd, name))
                tempName_ = name;
            else if (errno != EEXIST)
                return Fail(placing, errno);
        }
        if (tempName_.isEmpty())
            return Fail(placing, EEXIST);
    }
    if (renameat(dirFd_, tempName_.constData(), dirFd_, fileName_.constData()) != 0)
        return Fail(placing, errno);
    tempName_.clear();
    return true;
}

qint64 WholeFile::WrittenSize()
{
    Settle();  // what failed to be written is counted with the buffer
    struct stat facts {};
    return isOpen() && fstat(handle(), &facts) == 0 ? facts.st_size + buffer_.size() : 0;
}

void WholeFile::close()
{
    cancelWriting();
}

void WholeFile::cancelWriting()
{
    AwaitRelease();
    if (!tempName_.isEmpty() && dirFd_ >= 0)
        unlinkat(dirFd_, tempName_.constData(), 0);
    tempName_.clear();
    behind_.reset();  // before its descriptor closes
    buffer_.clear();
    if (isOpen())
        QFile::close();  // an unnamed file vanishes with its descriptor
    unnamedOpen_ = false;
    CloseDirectory();
}

}  // namespace tw
