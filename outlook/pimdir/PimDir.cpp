#include "outlook/pimdir/PimDir.h"

#include "outlook/pimdir/CalendarReader.h"
#include "outlook/pimdir/ContactReader.h"
#include "outlook/pimdir/FolderLayout.h"
#include "outlook/pimdir/Guards.h"
#include "outlook/pimdir/MailReader.h"
#include "outlook/pimdir/NoteReader.h"

#include <optional>

namespace tw::pimdir {

using outlook::Error;

namespace {

qint64 SizeLimit(Format format)
{
    switch (format) {
    case Format::Maildir:
    case Format::Eml:
        return kMaxMailBytes;
    case Format::VCard:
        return kMaxCardBytes;
    case Format::ICalendar:
        return kMaxCalendarBytes;
    default:
        return kMaxNoteBytes;
    }
}

std::unique_ptr<outlook::Item> ReadItem(const FolderPlace& folder, const FolderContent& content, const ItemFile& file,
                                        const QTimeZone& zone)
{
    const Format format = content.format;
    const bool mail = format == Format::Maildir || format == Format::Eml;
    ItemSource source;
    source.path = folder.dir + QLatin1Char('/') + file.relativePath;
    // A mail too large to parse whole still gives sender, subject and dates from its header.
    const InputFile input = ReadInputFile(source.path, SizeLimit(format), mail ? kMaxMailHeaderBytes : 0);
    source.entryId = EntryId(folder.folderPath, file.uniqueName);
    source.created = input.created;
    source.modified = input.modified;
    source.folderKind = content.kind;
    source.zone = zone;
    switch (format) {
    case Format::Maildir:
    case Format::Eml:
        return ReadMail(input.whole ? input.data : MailHeaderBlock(NormaliseLineEnds(input.data)), source);
    case Format::VCard:
        return ReadContact(input.data, source);
    case Format::ICalendar:
        return ReadCalendar(input.data, source);
    case Format::Text:
        return ReadNote(input.data, source);
    case Format::None:
        break;
    }
    throw Error(QStringLiteral("The file %1 is of no known kind.").arg(source.path));
}

// The file names are listed once, compactly; each item is parsed when it is asked for and kept
// by no one but the caller.
class DirItems final : public outlook::Items {
public:
    DirItems(FolderPlace folder, FolderContent content)
        : folder_(std::move(folder)), content_(content), files_(ListItemFiles(folder_, content_.format))
    {
    }
    int32_t Count() override { return static_cast<int32_t>(files_.Size()); }
    std::unique_ptr<outlook::Item> Item(int32_t index) override
    {
        if (index < 1 || static_cast<size_t>(index) > files_.Size())
            throw Error(QStringLiteral("The folder %1 has no item %2.").arg(folder_.folderPath).arg(index));
        return ReadItem(folder_, content_, files_.At(static_cast<size_t>(index - 1)), zone_);
    }

private:
    FolderPlace folder_;
    FolderContent content_;
    ItemFiles files_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

class DirFolder final : public outlook::Folder {
public:
    explicit DirFolder(FolderPlace place) : place_(std::move(place)) {}
    QString Name() override { return place_.name; }
    int32_t DefaultItemType() override { return Content().kind; }
    std::unique_ptr<outlook::Folders> GetFolders() override;
    std::unique_ptr<outlook::Items> GetItems() override { return std::make_unique<DirItems>(place_, Content()); }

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
    std::vector<FolderPlace> stores;
    for (const QString& dir : dirs)
        stores.push_back(StorePlace(dir));
    return std::make_shared<DirApplication>(std::move(stores));
}

}  // namespace tw::pimdir
