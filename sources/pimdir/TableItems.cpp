#include "sources/pimdir/Collections.h"

#include <QFileInfo>
#include <optional>
#include <vector>

namespace tw::pimdir {

namespace {

// The entries a database keeps for one folder: read once when the collection is first asked,
// then taken from memory (an address book or calendar is small beside a mail folder). Each
// entry is one card or one VCALENDAR around one component.
class TableItems final : public ReadThenParseItems {
public:
    TableItems(FolderPlace folder, Zone zone) : folder_(std::move(folder)), zone_(std::move(zone)) {}

    int32_t Count() override { return CountOf(Entries().size()); }

private:
    ReadItem ReadOne(int32_t index, bool /*datesOnly*/) override
    {
        const std::vector<QByteArray>& entries = Entries();
        if (index < 1 || static_cast<size_t>(index) > entries.size())
            NoSuchItem(folder_, index);
        ReadItem read;
        read.source = SourceOf(folder_, folder_.table->file, QString(), zone_);
        read.source.entry = index;
        read.source.entryId = read.source.EntryIdFor(QString());
        const QFileInfo info(folder_.table->file);
        read.source.modified = info.lastModified().toUTC();
        read.source.created = read.source.modified;
        read.kind = folder_.table->vcard ? ReadItem::Kind::Card : ReadItem::Kind::Calendar;
        read.data = entries[static_cast<size_t>(index - 1)];
        return read;
    }

    const std::vector<QByteArray>& Entries()
    {
        if (!entries_)
            entries_ = folder_.table->read();
        return *entries_;
    }

    FolderPlace folder_;
    Zone zone_;
    std::optional<std::vector<QByteArray>> entries_;
};

}  // namespace

std::unique_ptr<outlook::Items> MakeTableItems(FolderPlace folder, Zone zone)
{
    return std::make_unique<TableItems>(std::move(folder), std::move(zone));
}

}  // namespace tw::pimdir
