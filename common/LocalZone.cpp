/*
 * Fills in TZ only when unset; an empty value counts as set.
 */
#include "common/LocalZone.h"

#include <QByteArray>

namespace tw {

void ReadLocalZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
}

}  // namespace tw
