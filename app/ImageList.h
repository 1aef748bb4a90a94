#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>

namespace tw {

// The image list the window hands its tree and totals: the bundled pictures addressed by text keys: the folder kinds of the tree ("mail", "appointment",
// "contact", "task", "journal", "note"), "today" for a store, and "lt".
class ImageList : public QObject {
    Q_OBJECT

public:
    explicit ImageList(QObject* parent = nullptr);

    QIcon Image(const QString& key) const;  // a null icon for an unknown key
    QStringList Keys() const;
};

}  // namespace tw
