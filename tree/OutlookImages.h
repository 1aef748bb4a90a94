#pragma once

// The image list ilOutlook, bundled with the program: "appointment", "contact", "mail", "note",
// "task", "today", "journal" and "lt". The tree's nodes name their image by these keys; the
// totals show "today" and "mail" beside their labels.

#include <QIcon>
#include <QString>
#include <QStringList>

namespace tw {

QStringList OutlookImageKeys();

// The image with that key (lower case); a null icon for a key the list lacks.
QIcon OutlookImage(const QString& key);

}  // namespace tw
