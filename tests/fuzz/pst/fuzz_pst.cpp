// libFuzzer over the PST source, on cut and flipped copies of a real Outlook file. The input is
// not a file but a recipe for damaging one: four bytes give where the copy is cut (0: not cut),
// then every five bytes an offset and a value XORed into the byte there. So the fuzzer works
// on small inputs while libpff and the source see a whole file that is wrong in a few places.
// The file is TW_FUZZ_PST (default: the build folder's enron.pst). Each run writes the damaged
// copy, links it, walks every folder and reads every property of every item, as an export would.

#include "sources/pst/PstStore.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace tw;

namespace {

const QByteArray& Original()
{
    static const QByteArray data = [] {
        const char* path = std::getenv("TW_FUZZ_PST");
        QFile file(QString::fromLocal8Bit(path != nullptr ? path : TIDEWELL_PST_TESTDATA "/enron.pst"));
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        return file.readAll();
    }();
    return data;
}

uint32_t Word(const uint8_t* data)
{
    return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

// Takes at most 64 KB of an attachment, so that a run stays short.
class ShortSink final : public QIODevice {
protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        written_ += len;
        return written_ > 65536 ? -1 : len;
    }

private:
    qint64 written_ = 0;
};

template <typename Read>
void Try(Read read)
{
    try {
        read();
    } catch (const outlook::Error&) {
    }
}

// The properties the export reads of the item's class (reading every property of every class
// makes each run throw hundreds of errors, which only slows the fuzzer down).
void ReadItem(outlook::Item& item)
{
    using outlook::Prop;
    const QString cls = item.ClassName();
    std::vector<Prop> texts{Prop::Subject, Prop::Body, Prop::EntryID, Prop::Categories};
    std::vector<Prop> dates{Prop::CreationTime, Prop::LastModificationTime};
    std::vector<Prop> numbers;
    std::vector<Prop> flags;
    bool attachments = false;
    if (cls == u"AppointmentItem") {
        texts.insert(texts.end(), {Prop::Location, Prop::RequiredAttendees, Prop::OptionalAttendees});
        dates.insert(dates.end(), {Prop::Start, Prop::End});
        numbers = {Prop::Duration, Prop::BusyStatus};
        flags = {Prop::AllDayEvent};
    } else if (cls == u"ContactItem" || cls == u"DistListItem") {
        for (int p = static_cast<int>(Prop::FileAs); p <= static_cast<int>(Prop::BusinessHomePage); ++p)
            texts.push_back(static_cast<Prop>(p));
        dates.push_back(Prop::Birthday);
    } else if (cls == u"TaskItem") {
        dates.insert(dates.end(), {Prop::DueDate, Prop::StartDate, Prop::DateCompleted});
        numbers = {Prop::Status, Prop::TotalWork, Prop::PercentComplete};
        flags = {Prop::Complete};
    } else if (cls == u"JournalItem") {
        texts.insert(texts.end(), {Prop::Type, Prop::Companies});
        dates.push_back(Prop::Start);
        numbers = {Prop::Duration};
    } else if (cls != u"NoteItem") {
        texts.insert(texts.end(), {Prop::SenderName, Prop::To, Prop::CC});
        dates.push_back(Prop::ReceivedTime);
        attachments = true;
    }
    for (Prop prop : texts)
        Try([&] { item.Text(prop); });
    for (Prop prop : dates)
        Try([&] { item.Date(prop).toString(); });
    for (Prop prop : numbers)
        Try([&] { item.Number(prop); });
    for (Prop prop : flags)
        Try([&] { item.Flag(prop); });
    Try([&] {
        auto links = item.GetLinks();
        for (int32_t k = 1; k <= links->Count(); ++k)
            links->Item(k)->Name();
    });
    if (!attachments)
        return;
    Try([&] {
        auto list = item.GetAttachments();
        // Every name, and the content of the first: most of the file is attachment data, and
        // reading all of it would make the runs few.
        for (int32_t k = 1; k <= list->Count() && k <= 50; ++k) {
            Try([&] {
                auto attachment = list->Item(k);
                attachment->FileName();
                if (k > 1)
                    return;
                ShortSink sink;
                sink.open(QIODevice::WriteOnly);
                attachment->SaveAsFile(sink);
            });
        }
    });
}

void Walk(outlook::Folders& folders, int depth)
{
    for (int32_t i = 1; i <= folders.Count(); ++i) {
        Try([&] {
            auto folder = folders.Item(i);
            folder->Name();
            folder->DefaultItemType();
            Try([&] {
                auto items = folder->GetItems();
                for (int32_t k = 1; k <= items->Count(); ++k)
                    Try([&] { ReadItem(*items->Item(k)); });
            });
            Try([&] { Walk(*folder->GetFolders(), depth + 1); });
        });
    }
}

// The damaged copy lives in one file for the whole session; each run first undoes the previous
// run's damage, so that an undamaged 14 MB copy is not written again for every run.
class DamagedCopy {
public:
    DamagedCopy() : path_(QStringLiteral("/dev/shm/fuzz_pst_%1.pst").arg(::getpid()))
    {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Original()) != Original().size())
            std::abort();
    }
    // A copy left in /dev/shm would hold its memory until the machine restarts.
    ~DamagedCopy() { QFile::remove(path_); }
    DamagedCopy(const DamagedCopy&) = delete;
    DamagedCopy& operator=(const DamagedCopy&) = delete;
    const QString& Path() const { return path_; }

    void Damage(const uint8_t* data, size_t size)
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadWrite))
            std::abort();
        const QByteArray& original = Original();
        // Undo the previous run's flips, then its cut.
        for (qint64 at : flipped_)
            Put(file, at, original.at(static_cast<int>(at)));
        flipped_.clear();
        if (cut_) {
            file.seek(file.size());
            file.write(original.constData() + file.size(), original.size() - file.size());
            cut_ = false;
        }
        if (size < 4)
            return;
        uint32_t length = static_cast<uint32_t>(original.size());
        if (const uint32_t cut = Word(data); cut != 0) {
            length = cut % static_cast<uint32_t>(original.size());
            file.resize(length);
            cut_ = true;
        }
        for (size_t at = 4; at + 5 <= size && length > 0; at += 5) {
            const qint64 offset = Word(data + at) % length;
            flipped_.push_back(offset);
            file.seek(offset);
            char byte = 0;
            file.getChar(&byte);
            Put(file, offset, static_cast<char>(byte ^ static_cast<char>(data[at + 4])));
        }
    }

private:
    static void Put(QFile& file, qint64 at, char byte)
    {
        file.seek(at);
        file.putChar(byte);
    }

    QString path_;
    std::vector<qint64> flipped_;
    bool cut_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DamagedCopy copy;
    copy.Damage(data, size);
    Try([&] {
        auto application = pst::OpenPstStores({copy.Path()});
        Walk(*application->SessionFolders(), 0);
    });
    return 0;
}
