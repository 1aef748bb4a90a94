#include "OutlookImages.h"

// The images live in a static library; their resource must be registered by hand, from the
// global namespace, before the first lookup.
static void InitOutlookImages()
{
    Q_INIT_RESOURCE(images);
}

namespace tw {

QStringList OutlookImageKeys()
{
    return {QStringLiteral("appointment"), QStringLiteral("contact"), QStringLiteral("mail"),
            QStringLiteral("note"),        QStringLiteral("task"),    QStringLiteral("today"),
            QStringLiteral("journal"),     QStringLiteral("lt")};
}

QIcon OutlookImage(const QString& key)
{
    static const bool registered = (InitOutlookImages(), true);
    Q_UNUSED(registered);
    if (!OutlookImageKeys().contains(key))
        return {};
    return QIcon(QStringLiteral(":/ilOutlook/") + key + QStringLiteral(".png"));
}

}  // namespace tw
