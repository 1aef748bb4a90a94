#pragma once

// The settings files that GNOME's and KDE's programs keep ("[Group]" lines, then "Key=Value"
// lines), read for one value at a time.

#include <QString>

namespace tw::suites {

// The value of `key` in `[group]` of the file, its escapes (\s \n \t \r \\) undone; empty when
// the file, the group or the key is not there. A localised key ("Key[de]") is not the key.
QString KeyFileValue(const QString& file, const QString& group, const QString& key);

}  // namespace tw::suites
