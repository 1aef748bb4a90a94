/*
 * Chooses the directories to open as stores and opens them. The environment variable, the stored
 * list and the usual places are tried in that order, and the first that yields a directory is used
 * alone; they are never merged.
 */
#include "outlook/OutlookFactory.h"

#include "outlook/OpenStores.h"

#include <QDir>
#include <QFileInfo>

namespace tw::outlook {

namespace {

QString ExpandHome(const QString& dir, const QString& home)
{
    if (dir == u"~")
        return home;
    // mid(1) keeps the slash: with home "/home/u", "~/Mail" becomes "/home/u/Mail". A form such as
    // "~other/Mail" stays as written.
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

QString NoStoreText()
{
    return QStringLiteral("No data store was found. Name the directories of your mail, calendars "
                          "and contacts in the environment variable TIDEWELL_STORES, separated by "
                          "\":\" (for example TIDEWELL_STORES=~/Maildir:~/.calendars), or keep "
                          "them in one of the usual places: ")
        + UsualStorePlaces().join(QStringLiteral(", ")) + u'.';
}

}  // namespace

QStringList UsualStorePlaces()
{
    return {QStringLiteral("~/Maildir"),       QStringLiteral("~/Mail"),
            QStringLiteral("~/.calendars"),    QStringLiteral("~/.contacts"),
            QStringLiteral("~/.local/share/calendars"), QStringLiteral("~/.local/share/contacts")};
}

QStringList SplitStoreList(const QString& text)
{
    // A colon always separates, so a directory with one in its name cannot be given this way.
    // Empty parts go: "a::b" gives two entries.
    return text.split(u':', Qt::SkipEmptyParts);
}

QStringList StoreDirectories(const std::optional<QString>& storesVariable,
                             const QStringList& storedList, const QString& home)
{
    if (storesVariable) {
        const QStringList named = ExpandAll(SplitStoreList(*storesVariable), home);
        // A variable holding only colons or blanks names nothing and falls through to the stored
        // list. Directories that are named are returned without a look at the disk, unlike the
        // usual places below.
        if (!named.isEmpty())
            return named;
    }
    const QStringList stored = ExpandAll(storedList, home);
    if (!stored.isEmpty())
        return stored;
    QStringList found;
    for (const QString& place : ExpandAll(UsualStorePlaces(), home))
        if (QFileInfo(place).isDir())
            found << place;
    if (found.isEmpty())
        throw Error(NoStoreText());
    return found;
}

std::shared_ptr<Application> CreateOutlookApplication(const QStringList& storedList)
{
    // Stays empty when the variable is unset, which StoreDirectories() treats like one that names
    // nothing.
    std::optional<QString> storesVariable;
    if (qEnvironmentVariableIsSet("TIDEWELL_STORES"))
        storesVariable = qEnvironmentVariable("TIDEWELL_STORES");
    return OpenStores(StoreDirectories(storesVariable, storedList, QDir::homePath()));
}

}  // namespace tw::outlook
