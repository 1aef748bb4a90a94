#pragma once

#include <QString>

namespace tw {

// The program's version as the build names it (major, minor, revision).
inline QString VersionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(TW_VERSION_MAJOR)
        .arg(TW_VERSION_MINOR)
        .arg(TW_VERSION_PATCH);
}

}  // namespace tw
