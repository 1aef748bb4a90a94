/*
 * Carries an item from its collection to its parser, and stamps folders so that an item count can
 * be reused. Single fetches and runs alike go through the collection's ReadOne; a single fetch
 * parses the result at once, while a run keeps its results until Parse is called. ParseReadItem
 * then picks the reader by the item's kind. For counts, StampOf records one path, StampFolder
 * combines what a format needs, and ChangedLately decides whether the result may be kept.
 */
#include "sources/pimdir/Collections.h"

#include "sources/formats/FileItem.h"
#include "sources/formats/Guards.h"
#include "sources/formats/NoteReader.h"
#include "sources/formats/Readers.h"

#include <QFile>
#include <algorithm>
#include <exception>
#include <optional>
#include <variant>
#include <vector>

namespace tw::pimdir {

using outlook::Error;

namespace {

// The items at the indexes, each read by `readOne` (index, dates only) or what that threw; parsed
// in Parse(), a run of mails with the mail parser held once for all of them: a second thread
// reading mail then waits for the parser once a run, and reads its own files meanwhile.
class ReadItemsRun final : public outlook::Items::ReadRun {
public:
    // All reading happens in this constructor, and `readOne` is not stored, so Parse never reaches
    // back into the collection.
    template <typename ReadOne>
    ReadItemsRun(const std::vector<int32_t>& indexes, outlook::Items::Fetch what, ReadOne readOne)
    {
        read_.reserve(indexes.size());
        for (const int32_t index : indexes) {
            try {
                // When `readOne` throws, nothing has been appended yet, so the handler fills the
                // slot instead: one slot per index, in the order asked for.
                const auto& one = read_.emplace_back(readOne(index, what == outlook::Items::Fetch::Dates));
                const ReadItem& read = std::get<ReadItem>(one);
                bytes_ += read.mail.text.size() + read.data.size();
            } catch (...) {
                read_.emplace_back(std::current_exception());
            }
        }
    }

    // Good for one call: each slot is emptied as it is handed over. `take` gets an item or an
    // error for each index, in order.
    void Parse(const outlook::Items::ItemTaker& take) override
    {
        // Empty until the first mail that needs the parser, then held until Parse returns, through
        // the `take` calls too. ParseMail can lock again beneath it because the mutex is
        // recursive.
        std::optional<MailParserHold> parser;
        for (auto& one : read_) {
            std::unique_ptr<outlook::Item> item;
            std::exception_ptr error;
            if (const auto* failed = std::get_if<std::exception_ptr>(&one)) {
                // Copied, because the slot it points into is overwritten before `take` is called.
                error = *failed;
            } else {
                const ReadItem& read = std::get<ReadItem>(one);
                if (read.kind == ReadItem::Kind::Mail && NeedsParser(read.mail) && !parser)
                    parser.emplace();
                try {
                    item = ParseReadItem(read);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            one = std::exception_ptr();  // what was read goes as soon as it is parsed
            take(std::move(item), error);
        }
    }

    qint64 Bytes() const override { return bytes_; }

private:
    std::vector<std::variant<ReadItem, std::exception_ptr>> read_;
    qint64 bytes_ = 0;
};

}  // namespace

qint64 SizeLimit(Format format)
{
    switch (format) {
    case Format::Maildir:
    case Format::Eml:
    case Format::Mh:
    case Format::Mbox:
        return kMaxMailBytes;
    case Format::VCard:
        return kMaxCardBytes;
    case Format::ICalendar:
        return kMaxCalendarBytes;
    default:
        return kMaxNoteBytes;
    }
}

ItemSource SourceOf(const FolderPlace& folder, const QString& path, const QString& uniqueName, const Zone& zone,
                    bool identified)
{
    ItemSource source;
    source.path = path;
    source.folderPath = folder.folderPath;
    source.uniqueName = uniqueName;
    if (identified)
        source.entryId = EntryId(folder.folderPath, uniqueName);
    // `zone` is dereferenced here, so it must not be null.
    source.zone = zone->Zone();
    source.offsets = zone;
    return source;
}

[[noreturn]] void NoSuchItem(const FolderPlace& folder, int32_t index)
{
    throw Error(QStringLiteral("The folder %1 has no item %2.").arg(folder.folderPath).arg(index));
}

int32_t CountOf(size_t n)
{
    // Capped rather than wrapped: 3,000,000,000 items give 2,147,483,647, not a negative count.
    return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

FileStamp StampOf(const struct stat& facts)
{
    return {true, facts.st_dev, facts.st_ino, facts.st_size, facts.st_mtim};
}

FileStamp StampOf(const QString& path)
{
    struct stat facts {};
    // A path that cannot be looked up gives a stamp with `ok` false. Two of these compare equal,
    // so equality alone does not show that a folder is unchanged; `keepable` has to be checked as
    // well.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return {};
    return StampOf(facts);
}

bool ChangedLately(const FileStamp& stamp)
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // With the clock at 100, a change at 98 is still recent and one at 97 is not. A time in the
    // future counts as recent until the clock has passed it by more than two seconds.
    return stamp.mtime.tv_sec >= now.tv_sec - 2;
}

// `files` stays 0 here; a collection that digests its files adds to it afterwards, and may still
// clear `keepable`.
FolderStamp StampFolder(const FolderPlace& folder, Format format)
{
    FolderStamp stamp;
    if (format == Format::Mbox) {
        stamp.places[0] = StampOf(folder.mbox);
    } else if (format == Format::Maildir) {
        stamp.places[0] = StampOf(folder.dir + QLatin1String("/cur"));
        stamp.places[1] = StampOf(folder.dir + QLatin1String("/new"));
        // A Maildir without new/ is one still; its absence is part of the stamp.
        stamp.keepable = stamp.places[0].ok && !ChangedLately(stamp.places[0])
            && !(stamp.places[1].ok && ChangedLately(stamp.places[1]));
        return stamp;
    } else {
        stamp.places[0] = StampOf(folder.dir);
    }
    stamp.keepable = stamp.places[0].ok && !ChangedLately(stamp.places[0]);
    return stamp;
}

void LoadReadersOf(Format format)
{
    try {
        switch (format) {
        case Format::Maildir:
        case Format::Eml:
        case Format::Mh:
        case Format::Mbox:
            MailModule();
            break;
        case Format::VCard:
            ContactModule();
            break;
        case Format::ICalendar:
            CalendarModule();
            break;
        case Format::Text:
        case Format::None:
            break;
        }
    } catch (const std::exception&) {
        // Each item that needs the module says why it cannot be had.
    }
}

namespace {

std::unique_ptr<outlook::Item> ParseReadItemAlone(const ReadItem& read)
{
    if (read.kind == ReadItem::Kind::Mail)
        return MailModule().parseMail(read.mail, read.source);
    if (read.kind == ReadItem::Kind::Note)
        return ReadNote(read.data, read.source);
    if (read.kind == ReadItem::Kind::MessageNote)
        return MailModule().readMessageNote(read.mail, read.source);
    if (read.kind == ReadItem::Kind::Card)
        return ContactModule().readContact(read.data, read.source);
    // Calendar and VCalendar both end here, told apart by the flag. A new kind without its own
    // branch above would be read as a calendar.
    return CalendarModule().readCalendar(read.data, read.source, read.kind == ReadItem::Kind::VCalendar);
}

}  // namespace

std::unique_ptr<outlook::Item> ParseReadItem(const ReadItem& read)
{
    std::unique_ptr<outlook::Item> item = ParseReadItemAlone(read);
    // Only a FileItem can take the notes; for any other item, or null, the cast gives null and
    // they are dropped.
    if (auto* file = dynamic_cast<FileItem*>(item.get()))
        for (const QString& note : read.notes)
            file->AddNote(note);
    return item;
}

std::unique_ptr<outlook::Item> ReadThenParseItems::Item(int32_t index)
{
    return ParseReadItem(ReadOne(index, false));
}

std::unique_ptr<outlook::Item> ReadThenParseItems::ItemDates(int32_t index)
{
    return ParseReadItem(ReadOne(index, true));
}

std::unique_ptr<outlook::Items::ReadRun> ReadThenParseItems::ReadItems(std::vector<int32_t> indexes, Fetch what)
{
    return std::make_unique<ReadItemsRun>(indexes, what, [this](int32_t index, bool datesOnly) { return ReadOne(index, datesOnly); });
}

}  // namespace tw::pimdir
