/*
 * Forwards picture lookups by key to the OutlookImages functions and keeps no pictures of its own.
 */
#include "ImageList.h"

#include "tree/OutlookImages.h"

namespace tw {

ImageList::ImageList(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("ilOutlook"));
}

QIcon ImageList::Image(const QString& key) const
{
    return OutlookImage(key);
}

QStringList ImageList::Keys() const
{
    return OutlookImageKeys();
}

}  // namespace tw
