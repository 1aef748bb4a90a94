/*
 * Builds the six field tables once, from the rows of KindTable() marked as exported and in their
 * order, and answers every lookup by kind from that one array.
 */
#include "format/FileFormat.h"

namespace tw::twf {

namespace {

QStringList Labels(std::span<const QLatin1String> labels)
{
    QStringList list;
    for (const QLatin1String label : labels)
        list << label;
    return list;
}

std::array<FieldTable, 6> ExportedTables()
{
    std::array<FieldTable, 6> tables;
    size_t n = 0;
    for (const KindRow& row : KindTable())
        if (row.exported)
            tables.at(n++) = {row.kind, row.headCount, Labels(row.labels)};
    return tables;
}

}  // namespace

const std::array<FieldTable, 6>& FieldTables()
{
    static const std::array<FieldTable, 6> tables = ExportedTables();
    return tables;
}

const FieldTable* FieldTableOf(ItemKind kind)
{
    for (const FieldTable& table : FieldTables())
        if (table.kind == kind)
            return &table;
    return nullptr;
}

QString KindName(int kind)
{
    // The cast takes any number; the table lookup then decides, so ItemTypeName is asked only
    // about exported kinds.
    const auto named = static_cast<ItemKind>(kind);
    return FieldTableOf(named) ? ItemTypeName(named).toLower() : QString();
}

}  // namespace tw::twf
