#pragma once

// What the settings dialog needs of the program's server accounts, which live above it: their
// names for the list of data sources, and adding and removing one.

#include <QString>
#include <QStringList>

class QWidget;

namespace tw {

class AccountSources {
public:
    virtual ~AccountSources() = default;
    virtual QStringList AccountNames() const = 0;
    // Asks for a new account in a window of its own over `owner`; true when one was added.
    virtual bool AddAccount(QWidget* owner) = 0;
    // Removes the account, its offline copy and its password; false, with why, when it could not.
    virtual bool RemoveAccount(const QString& name, QString& why) = 0;
};

}  // namespace tw
