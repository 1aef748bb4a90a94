#include "sources/shared/FileStamp.h"

#include <QFile>
#include <charconv>
#include <ctime>
#include <initializer_list>

namespace tw {

QByteArray FileCacheStamp(const struct stat& facts)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (facts.st_mtim.tv_sec >= now.tv_sec - 2 || facts.st_ctim.tv_sec >= now.tv_sec - 2)
        return {};
    // Made for every item of every repeat: in one buffer, without a string per number.
    char text[7 * 21];
    char* at = text;
    for (const long long part :
         {static_cast<long long>(facts.st_dev), static_cast<long long>(facts.st_ino),
          static_cast<long long>(facts.st_size), static_cast<long long>(facts.st_mtim.tv_sec),
          static_cast<long long>(facts.st_mtim.tv_nsec), static_cast<long long>(facts.st_ctim.tv_sec),
          static_cast<long long>(facts.st_ctim.tv_nsec)}) {
        at = std::to_chars(at, text + sizeof text - 1, part).ptr;
        *at++ = '/';
    }
    return QByteArray(text, static_cast<int>(at - text));
}

QByteArray FileCacheStamp(const QString& path)
{
    struct stat facts {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return {};
    return FileCacheStamp(facts);
}

}  // namespace tw
