#include "sources/pimdir/Collections.h"

#include "sources/formats/Guards.h"

#include <QLatin1String>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace tw::pimdir {

using outlook::Error;

namespace {

// The file names are listed once, compactly, in a list sized by the folder's count, when the
// first item is asked for; each item is parsed when it is asked for and kept by no one but the
// caller. Items hold all they read (a mail's parsed message behind a lock of the mail reader),
// so they may be read ahead on another thread.
class FileItems final : public ReadThenParseItems {
public:
    FileItems(FolderPlace folder, Format format, std::shared_ptr<CountMemo> memo, Zone zone)
        : folder_(std::move(folder)), format_(format), memo_(std::move(memo)), zone_(std::move(zone))
    {
    }

    int32_t Count() override
    {
        if (!counted_) {
            tally_ = memo_->Recall(StampFolder(folder_, format_), [this](FileTally& files) {
                files = TallyItemFiles(folder_, format_);
                return CountOf(files.files);
            }).tally;
            counted_ = true;
        }
        return CountOf(tally_.files);
    }

    // Lists the folder now, if it is not yet listed, and gives a collection that reads the same
    // list of files. Each reads only the files asked for; what the folder keeps (the count's
    // memo) is touched by Count() alone.
    void LoadReaders() override { LoadReadersOf(format_); }

    std::unique_ptr<outlook::Items> ShareItems() override
    {
        Listed();
        auto other = std::make_unique<FileItems>(folder_, format_, memo_, zone_);
        other->counted_ = counted_;
        other->tally_ = tally_;
        other->files_.emplace(files_->Share());
        other->OpenDirectories();
        return other;
    }

    // A Maildir file by its unique name, which no other mail is ever given and which stays
    // while its flags change or it moves from new/ to cur/. Any other file by its name and its
    // inode: a name can pass to another file (MH numbers its messages anew when a folder is
    // packed, a note is replaced by a new file).
    QByteArray ItemKey(int32_t index) override
    {
        Listed();
        if (index < 1 || static_cast<size_t>(index) > files_->Size())
            NoSuchItem(folder_, index);
        const auto i = static_cast<size_t>(index - 1);
        const char* name = files_->RawName(i);
        if (format_ == Format::Maildir) {
            const char* flags = std::strchr(name, ':');
            return QByteArray(name, flags ? static_cast<int>(flags - name) : static_cast<int>(std::strlen(name)));
        }
        const DirHandle& dir = dirs_[0];
        struct stat facts {};
        if (!dir.IsOpen() || ::fstatat(dir.Fd(), name, &facts, AT_SYMLINK_NOFOLLOW) != 0)
            return {};
        return QByteArray(name) + '/' + QByteArray::number(static_cast<qulonglong>(facts.st_ino));
    }

    // The file by its whole name (a Maildir name with its flags) and its stamp.
    QByteArray ItemStamp(int32_t index) override
    {
        Listed();
        if (index < 1 || static_cast<size_t>(index) > files_->Size())
            NoSuchItem(folder_, index);
        const auto i = static_cast<size_t>(index - 1);
        const DirHandle& dir = dirs_[files_->InNew(i) ? 1 : 0];
        struct stat facts {};
        if (!dir.IsOpen() || ::fstatat(dir.Fd(), files_->RawName(i), &facts, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(facts.st_mode))
            return {};
        const QByteArray file = FileCacheStamp(facts);
        if (file.isEmpty())
            return {};
        return QByteArray(files_->InNew(i) ? "new/" : "") + files_->RawName(i) + '/' + file;
    }

private:
    bool IsMail() const { return format_ == Format::Maildir || format_ == Format::Eml || format_ == Format::Mh; }

    void Listed()
    {
        if (files_)
            return;
        if (!counted_)
            tally_ = TallyItemFiles(folder_, format_);  // the folder's memo belongs to Count()
        files_.emplace(ListItemFiles(folder_, format_, tally_));
        OpenDirectories();
    }

    ReadItem ReadOne(int32_t index, bool datesOnly) override
    {
        Listed();
        if (index < 1 || static_cast<size_t>(index) > files_->Size())
            NoSuchItem(folder_, index);
        const auto i = static_cast<size_t>(index - 1);
        const ItemFile file = files_->At(i);
        ReadItem read;
        // An item's dates alone need no EntryID: the digest is a good part of reading them.
        read.source = SourceOf(folder_, folder_.dir + QLatin1Char('/') + file.relativePath, file.uniqueName, zone_,
                               !datesOnly);
        // A mail too large to parse whole still gives sender, subject and dates from its header.
        const qint64 part = IsMail() ? kMaxMailHeaderBytes : 0;
        // Where a mail's header alone gives its class, its dates need no more of it.
        HeadFirst head;
        if (datesOnly && IsMail() && folder_.kind != ItemKind::Note)
            head = HeadFirst{kMailHeadFirstBytes, MailModule().headerDecidesMailClass};
        const DirHandle& dir = dirs_[files_->InNew(i) ? 1 : 0];
        InputFile input = dir.IsOpen()
            ? ReadInputFileAt(dir.Fd(), files_->RawName(i), read.source.path, SizeLimit(format_), part, head)
            : ReadInputFile(read.source.path, SizeLimit(format_), part, head);
        read.source.created = input.created;
        read.source.modified = input.modified;
        if (IsMail() && folder_.kind == ItemKind::Note) {
            read.kind = ReadItem::Kind::MessageNote;  // small: read whole, dates or not
            read.mail = MailModule().prepareMail(input.data);
        } else if (input.headOnly) {
            read.mail = MailModule().prepareMailDates(MailModule().mailHeadOfFirstBytes(input.data));
        } else if (IsMail()) {
            PrepareMailItem(read, std::move(input), datesOnly);
        } else if (format_ == Format::Text) {
            read.kind = ReadItem::Kind::Note;
            read.data = std::move(input.data);
        } else {
            throw Error(QStringLiteral("The file %1 is of no known kind.").arg(read.source.path));
        }
        return read;
    }

    void OpenDirectories()
    {
        if (format_ == Format::Maildir) {
            dirs_[0] = DirHandle(folder_.dir + QLatin1String("/cur"));
            dirs_[1] = DirHandle(folder_.dir + QLatin1String("/new"));
        } else {
            dirs_[0] = DirHandle(folder_.dir);
        }
    }

    FolderPlace folder_;
    Format format_;
    std::shared_ptr<CountMemo> memo_;
    Zone zone_;
    bool counted_ = false;
    FileTally tally_;
    std::optional<ItemFiles> files_;
    std::array<DirHandle, 2> dirs_;  // cur/ and new/ of a Maildir, else the folder's directory
};

}  // namespace

void PrepareMailItem(ReadItem& read, InputFile input, bool datesOnly)
{
    const QByteArray text = input.whole ? input.data : MailHeaderBlock(NormaliseLineEnds(input.data));
    read.mail = datesOnly ? MailModule().prepareMailDates(text) : MailModule().prepareMail(text);
    if (!input.whole)
        read.mail.notes << OversizeMailNote();
}

std::unique_ptr<outlook::Items> MakeFileItems(FolderPlace folder, Format format, std::shared_ptr<CountMemo> memo, Zone zone)
{
    return std::make_unique<FileItems>(std::move(folder), format, std::move(memo), std::move(zone));
}

}  // namespace tw::pimdir
