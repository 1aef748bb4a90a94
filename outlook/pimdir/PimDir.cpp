#include "outlook/pimdir/PimDir.h"

#include "common/FileNames.h"
#include "outlook/pimdir/CalendarReader.h"
#include "outlook/pimdir/ContactReader.h"
#include "outlook/pimdir/EntryScan.h"
#include "outlook/pimdir/FolderLayout.h"
#include "outlook/pimdir/Guards.h"
#include "outlook/pimdir/MailReader.h"
#include "outlook/pimdir/NoteReader.h"

#include <QFile>
#include <QFileInfo>
#include <optional>

namespace tw::pimdir {

using outlook::Error;

namespace {

// A context larger than this (a calendar with hundreds of time zones or other components) is
// cut: every entry is parsed with it.
constexpr qint64 kMaxContextBytes = 1024 * 1024;

qint64 SizeLimit(Format format)
{
    switch (format) {
    case Format::Maildir:
    case Format::Eml:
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

ItemSource SourceOf(const FolderPlace& folder, const QString& path, const QString& uniqueName, const QTimeZone& zone)
{
    ItemSource source;
    source.path = path;
    source.folderPath = folder.folderPath;
    source.uniqueName = uniqueName;
    source.entryId = EntryId(folder.folderPath, uniqueName);
    source.zone = zone;
    return source;
}

[[noreturn]] void NoSuchItem(const FolderPlace& folder, int32_t index)
{
    throw Error(QStringLiteral("The folder %1 has no item %2.").arg(folder.folderPath).arg(index));
}

// --- one item per file: Maildir, .eml, notes ---

std::unique_ptr<outlook::Item> ReadFileItem(const FolderPlace& folder, Format format, const ItemFile& file, const QTimeZone& zone)
{
    const bool mail = format == Format::Maildir || format == Format::Eml;
    ItemSource source = SourceOf(folder, folder.dir + QLatin1Char('/') + file.relativePath, file.uniqueName, zone);
    // A mail too large to parse whole still gives sender, subject and dates from its header.
    const InputFile input = ReadInputFile(source.path, SizeLimit(format), mail ? kMaxMailHeaderBytes : 0);
    source.created = input.created;
    source.modified = input.modified;
    if (mail)
        return ReadMail(input.whole ? input.data : MailHeaderBlock(NormaliseLineEnds(input.data)), source);
    if (format == Format::Text)
        return ReadNote(input.data, source);
    throw Error(QStringLiteral("The file %1 is of no known kind.").arg(source.path));
}

// The file names are listed once, compactly; each item is parsed when it is asked for and kept
// by no one but the caller. Items hold all they read (a mail's parsed message behind a lock of
// the mail reader), so they may be read ahead on another thread.
class FileItems final : public outlook::Items {
public:
    FileItems(FolderPlace folder, Format format)
        : folder_(std::move(folder)), format_(format), files_(ListItemFiles(folder_, format_))
    {
    }
    int32_t Count() override { return static_cast<int32_t>(files_.Size()); }
    bool CanReadAhead() const override { return true; }
    std::unique_ptr<outlook::Item> Item(int32_t index) override
    {
        if (index < 1 || static_cast<size_t>(index) > files_.Size())
            NoSuchItem(folder_, index);
        return ReadFileItem(folder_, format_, files_.At(static_cast<size_t>(index - 1)), zone_);
    }

private:
    FolderPlace folder_;
    Format format_;
    ItemFiles files_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

// --- many items per file: .vcf, .ics, .vcs ---

// Each card or calendar component of the folder's files is an item, in file order. The files are
// scanned once for where their entries lie (16 bytes an entry); an entry is read and parsed
// when it is asked for. A file with no entry it can find (unreadable, or holding none) is one
// item all the same, whose reading fails with its path: the run reports it instead of passing
// over it without a word.
class EntryItems final : public outlook::Items {
public:
    EntryItems(FolderPlace folder, Format format)
        : folder_(std::move(folder)), format_(format), files_(ListItemFiles(folder_, format_))
    {
        for (size_t f = 0; f < files_.Size(); ++f)
            IndexFile(static_cast<uint32_t>(f));
        firstOfFile_.push_back(static_cast<uint32_t>(entries_.size()));
        entries_.shrink_to_fit();
    }

    int32_t Count() override { return static_cast<int32_t>(std::min<size_t>(entries_.size(), INT32_MAX)); }
    bool CanReadAhead() const override { return true; }

    std::unique_ptr<outlook::Item> Item(int32_t index) override
    {
        if (index < 1 || static_cast<size_t>(index) > entries_.size())
            NoSuchItem(folder_, index);
        const Entry& entry = entries_[static_cast<size_t>(index - 1)];
        const ItemFile file = files_.At(entry.file);
        ItemSource source = SourceOf(folder_, folder_.dir + QLatin1Char('/') + file.relativePath, file.uniqueName, zone_);
        const uint32_t first = firstOfFile_[entry.file];
        const uint32_t inFile = firstOfFile_[entry.file + 1] - first;
        if (inFile > 1) {
            source.entry = static_cast<int32_t>(static_cast<uint32_t>(index - 1) - first + 1);
            source.entryId = source.EntryIdFor(QString());
        }
        if (entry.length < 0)
            HoldsNoEntry(source.path);
        OpenFile(entry.file, source.path);
        source.created = created_;
        source.modified = modified_;
        if (entry.length > SizeLimit(format_))
            throw Error(QStringLiteral("The file %1 is larger than the %2 MB this kind of item may have.")
                            .arg(source.Place())
                            .arg(SizeLimit(format_) / (1024 * 1024)));
        const QByteArray data = ReadRange(entry.offset, entry.length, source.path);
        if (format_ == Format::VCard)
            return ReadContact(data, source);
        const CalendarBlock& block = blocks_[entry.block];
        return ReadCalendar(CalendarEntryText(block, Context(entry.block, source.path), data), source, block.vcalendar);
    }

private:
    struct Entry {
        qint64 offset;
        int32_t length;  // -1: the file had none that could be found
        uint32_t file;
        uint32_t block;
    };

    void IndexFile(uint32_t f)
    {
        firstOfFile_.push_back(static_cast<uint32_t>(entries_.size()));
        QFile file;
        QString why;
        const bool opened = OpenRegular(file, folder_.dir + QLatin1Char('/') + files_.At(f).relativePath, why);
        if (opened && file.size() == 0)
            return;  // an empty file holds nothing, and nothing is wrong with it
        if (opened) {
            const auto length = [](qint64 n) { return static_cast<int32_t>(std::min<qint64>(n, INT32_MAX)); };
            if (format_ == Format::VCard) {
                ScanVCards(file, [&](const ByteRange& card) { entries_.push_back({card.offset, length(card.length), f, 0}); });
            } else {
                ScanCalendar(file, blocks_, [&](const CalendarEntry& component) {
                    entries_.push_back({component.range.offset, length(component.range.length), f, component.block});
                });
            }
        }
        if (entries_.size() == firstOfFile_.back())
            entries_.push_back({0, -1, f, 0});
    }

    [[noreturn]] void HoldsNoEntry(const QString& path) const
    {
        QFile file;
        QString why;
        if (!OpenRegular(file, path, why))
            throw Error(QStringLiteral("Cannot read the file %1: %2").arg(path, why));
        if (format_ == Format::VCard)
            throw Error(QStringLiteral("The file %1 holds no readable vCard.").arg(path));
        throw Error(QStringLiteral("The file %1 holds no event, task or journal entry.").arg(path));
    }

    // The entries of one file are asked for one after another: its file stays open meanwhile.
    void OpenFile(uint32_t f, const QString& path)
    {
        if (open_ == f && file_.isOpen())
            return;
        file_.close();
        open_ = f;
        contextBlock_ = UINT32_MAX;
        QString why;
        if (!OpenRegular(file_, path, why))
            throw Error(QStringLiteral("Cannot read the file %1: %2").arg(path, why));
        const InputFile facts = ReadFileTimes(path);
        created_ = facts.created;
        modified_ = facts.modified;
    }

    QByteArray ReadRange(qint64 offset, qint64 length, const QString& path)
    {
        if (!file_.seek(offset))
            throw Error(QStringLiteral("Cannot read the file %1: %2").arg(path, file_.errorString()));
        QByteArray data = file_.read(length);
        if (data.size() != length)
            throw Error(QStringLiteral("Cannot read the file %1: it changed while it was read.").arg(path));
        return data;
    }

    const QByteArray& Context(uint32_t block, const QString& path)
    {
        if (contextBlock_ == block)
            return context_;
        context_.clear();
        for (const ByteRange& range : blocks_[block].context) {
            const qint64 room = kMaxContextBytes - context_.size();
            if (room <= 0)
                break;
            context_ += ReadRange(range.offset, std::min(range.length, room), path);
        }
        contextBlock_ = block;
        return context_;
    }

    FolderPlace folder_;
    Format format_;
    ItemFiles files_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> firstOfFile_;  // per file, its first entry; one more for the end
    std::vector<CalendarBlock> blocks_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
    QFile file_;
    uint32_t open_ = UINT32_MAX;
    QDateTime created_;
    QDateTime modified_;
    QByteArray context_;
    uint32_t contextBlock_ = UINT32_MAX;
};

// --- an mbox file ---

// The mails of an mbox file, located once (an offset each, from the separator lines) and read
// one at a time. A file that cannot be read is one item whose reading fails with its path.
//
// Written here rather than with KMbox: its loading of a 559 MB file of 100,000 mails took 14 s
// and 846 MB of memory, and its reading of a mail leaves a NUL and stale bytes at the end for
// every body line it unquotes (">From ").
class MboxItems final : public outlook::Items {
public:
    explicit MboxItems(FolderPlace folder) : folder_(std::move(folder))
    {
        QFile file;
        QString why;
        loaded_ = OpenRegular(file, folder_.mbox, why);
        if (loaded_) {
            ScanMbox(file, [this](qint64 offset) { offsets_.push_back(offset); });
            offsets_.push_back(file.size());
            offsets_.shrink_to_fit();
        }
    }

    bool CanReadAhead() const override { return true; }

    int32_t Count() override
    {
        if (!loaded_)
            return 1;
        return static_cast<int32_t>(std::min<size_t>(offsets_.size() - 1, INT32_MAX));
    }

    std::unique_ptr<outlook::Item> Item(int32_t index) override
    {
        if (index < 1 || index > Count())
            NoSuchItem(folder_, index);
        ItemSource source = SourceOf(folder_, folder_.mbox, QFileInfo(folder_.mbox).fileName(), zone_);
        const InputFile facts = ReadFileTimes(folder_.mbox);  // fails with the reason when unreadable
        if (!loaded_)
            throw Error(QStringLiteral("The file %1 is not a readable mbox file.").arg(folder_.mbox));
        source.created = facts.created;
        source.modified = facts.modified;
        source.entry = index;
        source.entryId = source.EntryIdFor(QString());
        return ReadMail(MailAt(static_cast<size_t>(index - 1), source), source);
    }

private:
    // The mail without its separator line; a mail too large to parse whole gives its header.
    QByteArray MailAt(size_t i, const ItemSource& source)
    {
        QString why;
        if (!file_.isOpen() && !OpenRegular(file_, folder_.mbox, why))
            throw Error(QStringLiteral("Cannot read the file %1: %2").arg(folder_.mbox, why));
        if (!file_.seek(offsets_[i]))
            throw Error(QStringLiteral("Cannot read the mail %1: %2").arg(source.Place(), file_.errorString()));
        const QByteArray separator = file_.readLine(64 * 1024);
        if (!IsMboxSeparator(separator))
            throw Error(QStringLiteral("Cannot read the mail %1: the file changed since it was listed.").arg(source.Place()));
        const qint64 size = offsets_[i + 1] - file_.pos();
        if (size > kMaxMailBytes)
            return MailHeaderBlock(NormaliseLineEnds(file_.read(kMaxMailHeaderBytes)));
        QByteArray mail = file_.read(std::max<qint64>(size, 0));
        // The empty line before the next separator belongs to the file, not to the mail.
        if (mail.endsWith("\r\n\r\n"))
            mail.chop(2);
        else if (mail.endsWith("\n\n"))
            mail.chop(1);
        return UnquoteFromLines(mail);
    }

    FolderPlace folder_;
    bool loaded_ = false;
    std::vector<qint64> offsets_;  // of each mail's separator line; the file's size last
    QFile file_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

std::unique_ptr<outlook::Items> ItemsOf(const FolderPlace& folder, const FolderContent& content)
{
    switch (content.format) {
    case Format::Mbox:
        return std::make_unique<MboxItems>(folder);
    case Format::VCard:
    case Format::ICalendar:
        return std::make_unique<EntryItems>(folder, content.format);
    default:
        return std::make_unique<FileItems>(folder, content.format);
    }
}

class DirFolder final : public outlook::Folder {
public:
    explicit DirFolder(FolderPlace place) : place_(std::move(place)) {}
    QString Name() override { return place_.name; }
    int32_t DefaultItemType() override { return Content().kind; }
    std::unique_ptr<outlook::Folders> GetFolders() override;
    std::unique_ptr<outlook::Items> GetItems() override { return ItemsOf(place_, Content()); }

private:
    const FolderContent& Content()
    {
        if (!content_)
            content_ = DetectContent(place_);
        return *content_;
    }

    FolderPlace place_;
    std::optional<FolderContent> content_;
};

class DirFolders final : public outlook::Folders {
public:
    explicit DirFolders(std::vector<FolderPlace> places) : places_(std::move(places)) {}
    int32_t Count() override { return static_cast<int32_t>(places_.size()); }
    std::unique_ptr<outlook::Folder> Item(int32_t index) override
    {
        if (index < 1 || static_cast<size_t>(index) > places_.size())
            throw Error(QStringLiteral("There is no folder %1 here.").arg(index));
        return std::make_unique<DirFolder>(places_[static_cast<size_t>(index - 1)]);
    }
    // Names match without regard to letter case, as the object model looks folders up; an exact
    // match comes first.
    std::unique_ptr<outlook::Folder> Item(const QString& name) override
    {
        const FolderPlace* found = nullptr;
        for (const FolderPlace& place : places_) {
            if (place.name == name)
                return std::make_unique<DirFolder>(place);
            if (!found && place.name.compare(name, Qt::CaseInsensitive) == 0)
                found = &place;
        }
        return found ? std::make_unique<DirFolder>(*found) : nullptr;
    }

private:
    std::vector<FolderPlace> places_;
};

std::unique_ptr<outlook::Folders> DirFolder::GetFolders()
{
    return std::make_unique<DirFolders>(ChildFolders(place_));
}

class DirApplication final : public outlook::Application {
public:
    explicit DirApplication(std::vector<FolderPlace> stores) : stores_(std::move(stores)) {}
    std::unique_ptr<outlook::Folders> SessionFolders() override { return std::make_unique<DirFolders>(stores_); }

private:
    std::vector<FolderPlace> stores_;
};

}  // namespace

std::shared_ptr<outlook::Application> OpenPimDirStores(const QStringList& dirs)
{
    KeepFileNamesWhole();  // so that names that are not UTF-8 still open
    std::vector<FolderPlace> stores;
    for (const QString& dir : dirs)
        stores.push_back(StorePlace(dir));
    return std::make_shared<DirApplication>(std::move(stores));
}

}  // namespace tw::pimdir
