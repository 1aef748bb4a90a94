#include "sources/pimdir/Collections.h"

#include "sources/formats/MboxScan.h"
#include "sources/formats/Guards.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tw::pimdir {

using outlook::Error;

namespace {

// How much of an mbox mail's separator line is read to check it.
constexpr qint64 kSeparatorLineBytes = 64 * 1024 - 1;

// The mails of an mbox file, located from their separator lines (an offset each) as they are
// asked for, and read one at a time. The count is the folder's memo while the file shows no
// change; else the file is scanned for it. A file that cannot be read is one item whose reading
// fails with its path. A mail Thunderbird marked deleted is no item (see MboxScanner).
//
// Written here rather than with KMbox: its loading of a 559 MB file of 100,000 mails took 14 s
// and 846 MB of memory, and its reading of a mail leaves a NUL and stale bytes at the end for
// every body line it unquotes (">From ").
class MboxItems final : public ReadThenParseItems {
public:
    void LoadReaders() override { LoadReadersOf(Format::Mbox); }

    MboxItems(FolderPlace folder, std::shared_ptr<CountMemo> memo, Zone zone)
        : folder_(std::move(folder)), memo_(std::move(memo)), zone_(std::move(zone))
    {
        QFile file;
        QString why;
        loaded_ = OpenRegular(file, folder_.mbox, why);
    }

    ~MboxItems() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MboxItems(const MboxItems&) = delete;
    MboxItems& operator=(const MboxItems&) = delete;


    int32_t Count() override
    {
        if (!loaded_)
            return 1;
        if (!count_) {
            count_ = memo_->Recall(StampFolder(folder_, Format::Mbox), [this](FileTally&) {
                LocateUpTo(SIZE_MAX);
                return CountOf(ItemCount());
            }).count;
        }
        return *count_;
    }

    // A mail by the file (its inode), where the mail lies in it and the start of its separator
    // line: a mail delivered at the end, or one marked deleted, leaves every other where it was,
    // and a file compacted gives the mails after the first one removed new keys.
    QByteArray ItemKey(int32_t index) override
    {
        if (!loaded_)
            return {};
        const size_t mail = LocatedMail(index);
        const qint64 start = offsets_[mail];
        const qint64 end = offsets_[mail + 1];
        char head[kKeyedBytes];
        const qint64 got = ReadFully(fd_, head, std::min<qint64>(end - start, kKeyedBytes), start);
        if (got < 0)
            return {};
        return QByteArray::number(static_cast<qulonglong>(opened_.st_ino)) + '/' + QByteArray::number(start) + '/'
               + QByteArray::number(end) + '/' + QByteArray(head, static_cast<int>(got));
    }

    // The mail's key, its place among the items (a mail without a Message-ID is known by it) and
    // a digest of all its bytes, so that a mail delivered or marked deleted leaves the others'
    // stamps as they were while an edit in place, of the same length too, shows. The file's
    // stamp only where the mail's dates fall back on the file's times.
    QByteArray ItemStamp(int32_t index) override
    {
        const QByteArray key = ItemKey(index);
        if (key.isEmpty())
            return {};
        // A file changed within the clock's tick may change again unseen while it is read.
        const QByteArray file = FileCacheStamp(opened_);
        if (file.isEmpty())
            return {};
        const size_t mail = MailOf(static_cast<size_t>(index - 1));
        bool dated = false;
        const QByteArray digest = DigestOfMail(offsets_[mail], offsets_[mail + 1], dated);
        if (digest.isEmpty())
            return {};
        QByteArray stamp = key + '/' + QByteArray::number(index) + '/' + digest;
        if (!dated)
            stamp += '/' + file;
        return stamp;
    }

private:
    // How much of a mail's start its key holds: its separator line, with the sender and the time.
    static constexpr qint64 kKeyedBytes = 128;

    // How much of a mail is read at a time for its digest.
    static constexpr qint64 kDigestChunkBytes = 1024 * 1024;

    // The mail (an index into offsets_) of a 1-based item, located, with the file open.
    size_t LocatedMail(int32_t index)
    {
        if (index < 1)
            NoSuchItem(folder_, index);
        LocateUpTo(static_cast<size_t>(index));
        if (static_cast<size_t>(index) > ItemCount())
            NoSuchItem(folder_, index);
        Times();
        return MailOf(static_cast<size_t>(index - 1));
    }

    // SHA-256 of the bytes from `start` to `end`, and whether the mail's own header dates it
    // (as the mail is read: its separator line left out, ">From " lines unquoted). Empty where
    // they cannot be read. OpenSSL's, since Qt's took as long as parsing the mails.
    QByteArray DigestOfMail(qint64 start, qint64 end, bool& dated)
    {
        dated = false;
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
            return {};
        QByteArray chunk(static_cast<int>(std::min<qint64>(std::max<qint64>(end - start, 0), kDigestChunkBytes)),
                         Qt::Uninitialized);
        for (qint64 at = start; at < end;) {
            const qint64 want = std::min<qint64>(end - at, kDigestChunkBytes);
            if (ReadFully(fd_, chunk.data(), want, at) != want)
                return {};
            if (at == start) {
                // A mail too large to parse whole gives its header as it stands: left to the
                // file's stamp.
                const QByteArray read = QByteArray::fromRawData(chunk.constData(), static_cast<int>(want));
                const qsizetype newline = read.indexOf('\n');
                if (newline >= 0 && end - start - (newline + 1) <= kMaxMailBytes)
                    dated = MailModule().headerDatesMail(UnquoteFromLines(read.mid(newline + 1, kSeparatorLineBytes)));
            }
            if (EVP_DigestUpdate(hash.get(), chunk.constData(), static_cast<size_t>(want)) != 1)
                return {};
            at += want;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(hash.get(), digest, &size) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(size));
    }

    ReadItem ReadOne(int32_t index, bool datesOnly) override
    {
        if (index < 1 || (!loaded_ && index > 1))
            NoSuchItem(folder_, index);
        ReadItem read;
        ItemSource& source = read.source;
        source = SourceOf(folder_, folder_.mbox, QFileInfo(folder_.mbox).fileName(), zone_);
        const InputFile facts = Times();  // fails with the reason when unreadable
        if (!loaded_)
            throw Error(QStringLiteral("The file %1 is not a readable mbox file.").arg(folder_.mbox));
        LocateUpTo(static_cast<size_t>(index));
        if (static_cast<size_t>(index) > ItemCount())
            NoSuchItem(folder_, index);
        source.created = facts.created;
        source.modified = facts.modified;
        source.entry = index;
        source.entryId = source.EntryIdFor(QString());
        bool whole = true;
        const QByteArray mail = MailAt(MailOf(static_cast<size_t>(index - 1)), source, whole);
        read.mail = datesOnly ? MailModule().prepareMailDates(mail) : MailModule().prepareMail(mail);
        if (!whole)
            read.mail.notes << OversizeMailNote();
        return read;
    }

    // The items located so far: the mails, less those marked deleted.
    size_t ItemCount() const
    {
        if (anyDeleted_)
            return items_.size();
        return located_ ? offsets_.size() - 1 : offsets_.size();
    }

    // The mail (an index into offsets_) of a 0-based item.
    size_t MailOf(size_t item) const { return anyDeleted_ ? items_[item] : item; }

    // `items` items are located, with the start of the mail after the last of them (its end).
    bool Located(size_t items) const
    {
        return located_ || (ItemCount() >= items && (items == 0 || MailOf(items - 1) + 1 < offsets_.size()));
    }

    void AddMail(qint64 offset, bool deleted)
    {
        const auto mail = static_cast<uint32_t>(offsets_.size());
        offsets_.push_back(offset);
        if (deleted && !anyDeleted_) {
            anyDeleted_ = true;
            items_.resize(mail);
            for (uint32_t i = 0; i < mail; ++i)
                items_[i] = i;
        } else if (!deleted && anyDeleted_) {
            items_.push_back(mail);
        }
    }

    // Finds separator lines until `items` items are located (the next mail's start, or the
    // file's end, closing the last of them), or all are.
    void LocateUpTo(size_t items)
    {
        if (located_)
            return;
        if (!scanFile_) {
            scanFile_ = std::make_unique<QFile>();
            QString why;
            if (!OpenRegular(*scanFile_, folder_.mbox, why)) {
                located_ = true;
                offsets_.push_back(0);
                return;
            }
            scanner_ = std::make_unique<MboxScanner>(*scanFile_);
        }
        while (!Located(items)) {
            qint64 offset = 0;
            bool deleted = false;
            if (!scanner_->Next(offset, deleted)) {
                offsets_.push_back(scanFile_->size());
                located_ = true;
                scanner_.reset();
                scanFile_.reset();
                return;
            }
            AddMail(offset, deleted);
        }
    }

    // The file's times, from the open file, taken once: the file's stamp is then the same for
    // every mail of the listing.
    InputFile Times()
    {
        if (times_)
            return *times_;
        if (fd_ < 0) {
            fd_ = ::open(QFile::encodeName(folder_.mbox).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd_ < 0)
                CannotRead(folder_.mbox, qt_error_string(errno));
        }
        if (::fstat(fd_, &opened_) != 0)
            CannotRead(folder_.mbox, qt_error_string(errno));
        InputFile times;
        struct statx facts {};
        if (statx(fd_, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MTIME | STATX_BTIME, &facts) != 0)
            CannotRead(folder_.mbox, qt_error_string(errno));
        if (!S_ISREG(facts.stx_mode))
            CannotRead(folder_.mbox, QStringLiteral("it is not a regular file"));
        const auto utc = [](const struct statx_timestamp& t) {
            return QDateTime::fromMSecsSinceEpoch(t.tv_sec * 1000 + t.tv_nsec / 1000000, Qt::UTC);
        };
        times.modified = utc(facts.stx_mtime);
        times.created = (facts.stx_mask & STATX_BTIME) ? utc(facts.stx_btime) : times.modified;
        times_ = times;
        return times;
    }

    QByteArray Read(qint64 offset, qint64 size, const ItemSource& source)
    {
        QByteArray data(static_cast<int>(std::max<qint64>(size, 0)), Qt::Uninitialized);
        const qint64 got = ReadFully(fd_, data.data(), size, offset);
        if (got < 0)
            throw Error(QStringLiteral("Cannot read the mail %1: %2").arg(source.Place(), qt_error_string(errno)));
        data.truncate(static_cast<int>(got));
        return data;
    }

    // The mail without its separator line; a mail too large to parse whole gives its header.
    QByteArray MailAt(size_t i, const ItemSource& source, bool& whole)
    {
        const qint64 start = offsets_[i];
        const qint64 end = std::max(offsets_[i + 1], start);
        const QByteArray head = Read(start, std::min<qint64>(end - start, kSeparatorLineBytes), source);
        const qsizetype newline = head.indexOf('\n');
        const QByteArray separator = newline < 0 ? head : head.left(newline + 1);
        if (!IsMboxSeparator(separator))
            throw Error(QStringLiteral("Cannot read the mail %1: the file changed since it was listed.").arg(source.Place()));
        const qint64 mailStart = start + separator.size();
        const qint64 size = end - mailStart;
        whole = size <= kMaxMailBytes;
        if (!whole)
            return MailHeaderBlock(NormaliseLineEnds(Read(mailStart, kMaxMailHeaderBytes, source)));
        QByteArray mail = Read(mailStart, size, source);
        // The empty line before the next separator belongs to the file, not to the mail.
        if (mail.endsWith("\r\n\r\n"))
            mail.chop(2);
        else if (mail.endsWith("\n\n"))
            mail.chop(1);
        return UnquoteFromLines(mail);
    }

    FolderPlace folder_;
    std::shared_ptr<CountMemo> memo_;
    Zone zone_;
    bool loaded_ = false;
    std::optional<int32_t> count_;
    std::vector<qint64> offsets_;  // of each mail's separator line located so far; the file's size last
    bool located_ = false;         // all of them
    bool anyDeleted_ = false;      // a mail located so far is marked deleted
    std::vector<uint32_t> items_;  // then: the mails that are items, 4 bytes each
    std::unique_ptr<QFile> scanFile_;
    std::unique_ptr<MboxScanner> scanner_;
    int fd_ = -1;
    struct stat opened_ {};  // the open file's, once it is open
    std::optional<InputFile> times_;  // of the open file
};

}  // namespace

std::unique_ptr<outlook::Items> MakeMboxItems(FolderPlace folder, std::shared_ptr<CountMemo> memo, Zone zone)
{
    return std::make_unique<MboxItems>(std::move(folder), std::move(memo), std::move(zone));
}

}  // namespace tw::pimdir
