/*
 * Adds a kind's heading to names that clash across kinds, in two passes over the parts.
 */
#include "sources/suites/PartNames.h"

#include <algorithm>

namespace tw::suites {

namespace {

bool NameSharedByKinds(const std::vector<pimdir::StorePart>& parts, const pimdir::StorePart& part)
{
    // Case is ignored, and parts of the same kind never count as a clash.
    return std::any_of(parts.begin(), parts.end(), [&part](const pimdir::StorePart& other) {
        return other.kind != part.kind && other.name.compare(part.name, Qt::CaseInsensitive) == 0;
    });
}

}  // namespace

void TellSharedNamesApart(std::vector<pimdir::StorePart>& parts, const std::function<QString(ItemKind)>& heading)
{
    // New names are gathered first: renaming "Personal" in place would hide the clash from the
    // next "Personal".
    QStringList names;
    for (const pimdir::StorePart& part : parts) {
        const QString kind = part.kind && NameSharedByKinds(parts, part) ? heading(*part.kind) : QString();
        names << (kind.isEmpty() ? part.name : QStringLiteral("%1 (%2)").arg(part.name, kind));
    }
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i].name = names[static_cast<qsizetype>(i)];
}

}  // namespace tw::suites
