#include "sources/pimdir/Collections.h"

#include "sources/formats/EntryScan.h"
#include "sources/formats/Guards.h"

#include <algorithm>
#include <QFileInfo>
#include <optional>
#include <vector>

namespace tw::pimdir {

namespace {

// The entries a database keeps for one folder: read once when the collection is first asked,
// then taken from memory (an address book or calendar is small beside a mail folder). Each
// entry is one card or one VCALENDAR around one component; of a folder whose kind is set, only
// the components of that kind are its items.
class TableItems final : public ReadThenParseItems {
public:
    TableItems(FolderPlace folder, Zone zone) : folder_(std::move(folder)), zone_(std::move(zone)) {}

    int32_t Count() override { return CountOf(Entries().size()); }
    // Cards and calendar components parse with no lock held.
    bool CanParseSideBySide() const override { return true; }
    // An entry by what it holds, the database keeping no other name for it that this reads, and
    // by the database file's time of change, which its dates may fall back on: two entries alike
    // are one item as far as the run's choice goes.
    QByteArray ItemKey(int32_t index) override
    {
        const std::vector<QByteArray>& entries = Entries();
        if (index < 1 || static_cast<size_t>(index) > entries.size())
            NoSuchItem(folder_, index);
        if (fileKey_.isEmpty())
            fileKey_ = QByteArray::number(QFileInfo(folder_.table->file).lastModified().toMSecsSinceEpoch()) + '/';
        return fileKey_ + entries[static_cast<size_t>(index - 1)];
    }

    // The key holds all an entry is read from: what it holds and the database's time of change;
    // and its place, which its EntryID is made from.
    QByteArray ItemStamp(int32_t index) override { return ItemKey(index) + '#' + QByteArray::number(index); }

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
        if (folder_.table->leftOut)
            if (const QString note = folder_.table->leftOut(); !note.isEmpty())
                read.notes << note;
        return read;
    }

    const std::vector<QByteArray>& Entries()
    {
        if (!entries_) {
            entries_ = folder_.table->read();
            if (!folder_.table->vcard && folder_.kind)
                entries_->erase(std::remove_if(entries_->begin(), entries_->end(), [this](const QByteArray& entry) { return !OfKind(entry); }),
                                entries_->end());
        }
        return *entries_;
    }

    bool OfKind(const QByteArray& entry) const
    {
        const std::vector<int> counts = CountCalendarKinds(entry);
        switch (*folder_.kind) {
        case ItemKind::Task:
            return counts[1] > 0;
        case ItemKind::Journal:
            return counts[2] > 0;
        default:
            return counts[0] > 0;
        }
    }

    FolderPlace folder_;
    Zone zone_;
    std::optional<std::vector<QByteArray>> entries_;
    QByteArray fileKey_;
};

// Messages a program's index lists, one file each, listed when the collection is first asked
// and read one at a time. A message the index lists without a file is no item: it is counted
// among the entries left out, with the reason, for the run to tell.
class MailTableItems final : public ReadThenParseItems {
public:
    MailTableItems(FolderPlace folder, Zone zone) : folder_(std::move(folder)), zone_(std::move(zone)) {}

    int32_t Count() override { return CountOf(Files().size()); }

    std::vector<LeftOut> LeftOutEntries() override
    {
        Files();
        return leftOut_;
    }

private:
    ReadItem ReadOne(int32_t index, bool datesOnly) override
    {
        const std::vector<MailFile>& files = Files();
        if (index < 1 || static_cast<size_t>(index) > files.size())
            NoSuchItem(folder_, index);
        const MailFile& file = files[static_cast<size_t>(index - 1)];
        ReadItem read;
        read.source = SourceOf(folder_, file.path, file.uniqueName, zone_, !datesOnly);
        InputFile input = ReadInputFile(file.path, SizeLimit(Format::Maildir), kMaxMailHeaderBytes);
        read.source.created = input.created;
        read.source.modified = input.modified;
        PrepareMailItem(read, std::move(input), datesOnly);
        return read;
    }

    const std::vector<MailFile>& Files()
    {
        if (!files_) {
            std::vector<MailFile> listed = folder_.mailTable->list();
            for (const MailFile& file : listed) {
                if (file.missing.isEmpty())
                    continue;
                const auto same = std::find_if(leftOut_.begin(), leftOut_.end(),
                                               [&](const LeftOut& left) { return left.why == file.missing; });
                if (same != leftOut_.end())
                    ++same->count;
                else
                    leftOut_.push_back({1, file.missing});
            }
            std::erase_if(listed, [](const MailFile& file) { return !file.missing.isEmpty(); });
            files_ = std::move(listed);
        }
        return *files_;
    }

    FolderPlace folder_;
    Zone zone_;
    std::optional<std::vector<MailFile>> files_;
    std::vector<LeftOut> leftOut_;
};

}  // namespace

std::unique_ptr<outlook::Items> MakeMailTableItems(FolderPlace folder, Zone zone)
{
    return std::make_unique<MailTableItems>(std::move(folder), std::move(zone));
}

std::unique_ptr<outlook::Items> MakeTableItems(FolderPlace folder, Zone zone)
{
    return std::make_unique<TableItems>(std::move(folder), std::move(zone));
}

}  // namespace tw::pimdir
