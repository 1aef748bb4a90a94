/*
 * Builds a folder's next state in a uniquely named staging directory and swaps it with the live
 * one. Begin comes first, then Keep, Write and MakeDir fill the staging directory, and Commit puts
 * it in place. Without a successful Commit, the destructor discards what was built and the live
 * folder is untouched.
 */
#include "sources/accounts/CopyFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tw::accounts {

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0)
            return false;
        done += n;
    }
    return true;
}

}  // namespace

FolderUpdate::FolderUpdate(QString live, const QString& stagingRoot)
    : live_(std::move(live)), staging_(stagingRoot + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

FolderUpdate::~FolderUpdate()
{
    // The directory for half-written files lies beside the staging one, not in it, so it never
    // moves into the live folder and has to be removed on its own, committed or not.
    RemoveCopyDir(staging_ + QStringLiteral(".part"));
    if (!committed_)
        RemoveCopyDir(staging_);
}

bool FolderUpdate::Begin(QString& why)
{
    if (!QDir().mkpath(staging_)) {
        why = QStringLiteral("Cannot make the folder %1.").arg(staging_);
        return false;
    }
    return true;
}

bool FolderUpdate::Keep(const QString& from, const QString& to)
{
    // A hard link shares the file's data with the live folder, so nothing is copied; it fails if
    // the name `to` is already taken.
    return ::link(Native(live_ + u'/' + from).constData(), Native(staging_ + u'/' + to).constData()) == 0;
}

bool FolderUpdate::Write(const QString& to, const QByteArray& bytes)
{
    // Written whole beside the new state first, then named: as a Maildir delivers through tmp/.
    const QString tmp = staging_ + QStringLiteral(".part");
    if (!QDir().mkpath(tmp))
        return false;
    const QString part = tmp + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const int fd = ::open(Native(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The bytes are flushed to disk before the rename, so that a crash should not leave the final
    // name on an incomplete file.
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(Native(part).constData(), Native(staging_ + u'/' + to).constData()) != 0) {
        ::unlink(Native(part).constData());
        return false;
    }
    return true;
}

bool FolderUpdate::MakeDir(const QString& relative)
{
    return QDir().mkpath(staging_ + u'/' + relative);
}

bool FolderUpdate::Commit(QString& why)
{
    const QByteArray live = Native(live_);
    const QByteArray staging = Native(staging_);
    // RENAME_EXCHANGE needs both paths to exist, so a folder's first copy takes the plain rename
    // below, once its parent directory is made.
    if (QFileInfo::exists(live_)) {
        // One step: a reader sees the old folder or the new one, never a mix.
        if (::renameat2(AT_FDCWD, staging.constData(), AT_FDCWD, live.constData(), RENAME_EXCHANGE) != 0) {
            why = QStringLiteral("Cannot put the new copy of %1 in place.").arg(live_);
            return false;
        }
    } else {
        QDir().mkpath(QFileInfo(live_).path());
        if (::rename(staging.constData(), live.constData()) != 0) {
            why = QStringLiteral("Cannot put the new copy of %1 in place.").arg(live_);
            return false;
        }
    }
    committed_ = true;
    // After a first copy nothing is left at this path, which RemoveCopyDir counts as success.
    RemoveCopyDir(staging_);  // the old state, now at the staging path
    return true;
}

bool RemoveCopyDir(const QString& dir)
{
    QDir target(dir);
    return !target.exists() || target.removeRecursively();
}

}  // namespace tw::accounts
