#pragma once

// Thunderbird's own descriptions of where its data lies: profiles.ini (its profiles) and a
// profile's prefs.js (its accounts, address books and calendars, and their names).

#include <QByteArray>
#include <QString>
#include <map>
#include <vector>

namespace tw::suites {

// prefs.js keeps `user_pref("name", value);` lines. Each value is kept as text: a string
// unescaped, a number as written, true or false. Nothing else in the file is looked at.
using Prefs = std::map<QString, QString>;
Prefs ParsePrefs(const QByteArray& text);

// The prefs of a profile; none when it has no prefs.js. Throws outlook::Error when the file is
// there but cannot be read or is larger than any Thunderbird writes.
Prefs ReadPrefs(const QString& profileDir);

struct ThunderbirdProfile {
    QString name;  // as Thunderbird's profile manager shows it
    QString dir;   // the profile's directory; it may not exist
};

// The profiles profiles.ini lists, in its order; relative paths are below `root`.
std::vector<ThunderbirdProfile> ParseProfilesIni(const QByteArray& text, const QString& root);

}  // namespace tw::suites
