#pragma once

// Folder names and collection paths come from the server; as names of directories they must
// never reach outside the account's folder.

#include <QString>

namespace tw::accounts {

// One path segment for `name`: letters, digits and a few harmless characters stay; every other
// byte of its UTF-8 ("/", NUL, a leading "." that would make ".." or a hidden name, "%" itself)
// becomes %XX. A name longer than a file name may be is cut and given a digest of the whole, so
// that different names stay different.
QString SafeName(const QString& name);

}  // namespace tw::accounts
