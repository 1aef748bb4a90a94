#include "settings/StoreList.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

namespace {

QString ExpandHome(const QString& dir, const QString& home)
{
    if (dir == u"~")
        return home;
    if (dir.startsWith(u"~/"))
        return home + dir.mid(1);
    return dir;
}

QStringList ExpandAll(const QStringList& dirs, const QString& home)
{
    QStringList expanded;
    for (const QString& dir : dirs)
        if (!dir.trimmed().isEmpty())
            expanded << ExpandHome(dir, home);
    return expanded;
}

// A usual place counts when it is an Outlook data file, or else a directory.
bool IsStore(const QString& place)
{
    const QFileInfo info(place);
    return IsPstPath(place) ? info.isFile() : info.isDir();
}

// The stores a usual place names; "*" in a segment stands for any directory there (Thunderbird
// keeps each profile's accounts below a folder with a random name), in the last segment also for
// any file ("~/Documents/Outlook Files/*.pst"), in name order.
QStringList ExistingPlaces(const QString& place)
{
    QStringList found{QString()};
    const QStringList segments = place.split(u'/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments.at(i);
        const QDir::Filters kinds = i + 1 == segments.size() ? QDir::Dirs | QDir::Files : QDir::Dirs;
        QStringList next;
        for (const QString& base : found) {
            const QString prefix = i == 0 ? QString() : base + u'/';
            if (!segment.contains(u'*')) {
                next << prefix + segment;
                continue;
            }
            const QStringList names = QDir(base).entryList({segment}, kinds | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names)
                next << prefix + name;
        }
        found = next;
    }
    QStringList stores;
    for (const QString& path : found)
        if (IsStore(path))
            stores << path;
    return stores;
}

}  // namespace

bool IsPstPath(const QString& path)
{
    return path.endsWith(QLatin1String(".pst"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".ost"), Qt::CaseInsensitive);
}

QStringList UsualStorePlaces()
{
    // Directories of standard files first, then the places where PIM programs keep their own
    // (each read as the program lays it out), then Outlook's files.
    return {QStringLiteral("~/Maildir"),
            QStringLiteral("~/Mail"),
            QStringLiteral("~/.calendars"),
            QStringLiteral("~/.contacts"),
            QStringLiteral("~/.local/share/calendars"),
            QStringLiteral("~/.local/share/contacts"),
            QStringLiteral("~/.thunderbird"),
            QStringLiteral("~/snap/thunderbird/common/.thunderbird"),
            QStringLiteral("~/.var/app/org.mozilla.Thunderbird/.thunderbird"),
            QStringLiteral("~/.local/share/evolution"),
            QStringLiteral("~/.var/app/org.gnome.Evolution/data/evolution"),
            QStringLiteral("~/.cache/evolution"),
            QStringLiteral("~/.var/app/org.gnome.Evolution/cache/evolution"),
            QStringLiteral("~/.local/share/korganizer"),
            QStringLiteral("~/.local/share/notes"),
            QStringLiteral("~/.local/share/local-mail"),
            QStringLiteral("~/.claws-mail"),
            QStringLiteral("~/Documents/Outlook Files/*.pst")};
}

QStringList SplitStoreList(const QString& text)
{
    return text.split(u':', Qt::SkipEmptyParts);
}

QString JoinStoreList(const QStringList& stores)
{
    return stores.join(u':');
}

bool CanListStore(const QString& path)
{
    return !path.contains(u':');
}

StoreChoice ChooseStores(const std::optional<QString>& storesVariable, const QStringList& storedList,
                         const QString& home)
{
    if (storesVariable) {
        const QStringList named = ExpandAll(SplitStoreList(*storesVariable), home);
        if (!named.isEmpty())
            return {named, StoreOrigin::Variable};
    }
    const QStringList stored = ExpandAll(storedList, home);
    if (!stored.isEmpty())
        return {stored, StoreOrigin::Setting};
    QStringList found;
    for (const QString& place : ExpandAll(UsualStorePlaces(), home))
        found << ExistingPlaces(place);
    return {found, StoreOrigin::UsualPlaces};
}

StoreChoice LinkedStores(const QStringList& storedList)
{
    std::optional<QString> storesVariable;
    if (qEnvironmentVariableIsSet("TIDEWELL_STORES"))
        storesVariable = qEnvironmentVariable("TIDEWELL_STORES");
    return ChooseStores(storesVariable, storedList, QDir::homePath());
}

}  // namespace tw
