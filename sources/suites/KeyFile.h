#pragma once

// The settings files that GNOME's and KDE's programs keep ("[Group]" lines, then "Key=Value"
// lines), read for one value at a time.

#include <QString>
#include <QStringView>
#include <functional>

namespace tw::suites {

// Each "Key=Value" line of a settings text, with the group it stands in ("Group" of a
// "[Group]" line; empty before the first) and its key and value trimmed, as written.
void ForEachKeyFileEntry(QStringView text, const std::function<void(QStringView group, QStringView key, QStringView value)>& take);

// The value of `key` in `[group]` of the file, its escapes (\s \n \t \r \\) undone; empty when
// the file, the group or the key is not there. A localised key ("Key[de]") is not the key.
QString KeyFileValue(const QString& file, const QString& group, const QString& key);

}  // namespace tw::suites
