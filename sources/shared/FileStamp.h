#pragma once

#include <QByteArray>
#include <QString>
#include <sys/stat.h>

namespace tw {

// A file's part of an item's stamp (Items::ItemStamp): which file it is, its size and its times
// of modification and of change, the latter showing an edit that put the modification time
// back. Empty when either time is so late that a second change within the same tick of the
// file system's clock would not show.
QByteArray FileCacheStamp(const struct stat& facts);

// The same for the file at a path, not following a link; empty when it cannot be seen.
QByteArray FileCacheStamp(const QString& path);

}  // namespace tw
