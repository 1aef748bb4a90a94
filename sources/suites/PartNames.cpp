#include "sources/suites/PartNames.h"

#include <QHash>
#include <QSet>

namespace tw::suites {

namespace {

// The names (without regard to case) that parts of more than one kind share.
QSet<QString> NamesSharedByKinds(const std::vector<pimdir::StorePart>& parts)
{
    QHash<QString, ItemKind> firstKind;
    QSet<QString> shared;
    for (const pimdir::StorePart& part : parts) {
        if (!part.kind)
            continue;
        const QString key = part.name.toCaseFolded();
        const auto found = firstKind.constFind(key);
        if (found == firstKind.constEnd())
            firstKind.insert(key, *part.kind);
        else if (*found != *part.kind)
            shared.insert(key);
    }
    return shared;
}

}  // namespace

void TellSharedNamesApart(std::vector<pimdir::StorePart>& parts, const std::function<QString(ItemKind)>& heading)
{
    // One pass over the names, however many parts share one.
    const QSet<QString> shared = NamesSharedByKinds(parts);
    for (pimdir::StorePart& part : parts) {
        const QString kind = part.kind && shared.contains(part.name.toCaseFolded()) ? heading(*part.kind) : QString();
        if (!kind.isEmpty())
            part.name = QStringLiteral("%1 (%2)").arg(part.name, kind);
    }
}

}  // namespace tw::suites
