// Links stores as the program does (directories through the PIM-directory source, .pst and .ost
// files through the PST source), walks every folder depth first and reads every property that
// the export reads of every item (attachments saved into a counting sink), then prints items per
// second and peak memory. With --dump it prints what it read.

#include "sources/OpenStores.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

using tw::outlook::Prop;

// The lists are split by the getter that ReadItem calls for them: Text, Date, Number or Flag. A
// value-initialised KindProps has empty lists and both bools false, so no property of the item is
// read.
struct KindProps {
    std::vector<Prop> texts;
    std::vector<Prop> dates;
    std::vector<Prop> numbers;
    std::vector<Prop> flags;
    bool links = false;
    bool attachments = false;
};

// The braces fill KindProps by position: texts, dates, numbers, flags, links, attachments. The
// four lists share one type, so reordering the struct's fields still compiles but sends properties
// to the wrong getter.
KindProps PropsOf(tw::ItemKind kind)
{
    switch (kind) {
    case tw::ItemKind::Mail:
        return {{Prop::SenderName, Prop::To, Prop::Subject, Prop::CC, Prop::Body, Prop::EntryID},
                {Prop::CreationTime, Prop::ReceivedTime}, {}, {}, false, true};
    case tw::ItemKind::Appointment:
        return {{Prop::Subject, Prop::Location, Prop::RequiredAttendees, Prop::OptionalAttendees, Prop::Body, Prop::Categories},
                {Prop::Start, Prop::End}, {Prop::Duration, Prop::BusyStatus}, {Prop::AllDayEvent}, true, false};
    case tw::ItemKind::Contact:
        return {{Prop::FileAs, Prop::HomeTelephoneNumber, Prop::MobileTelephoneNumber, Prop::BusinessTelephoneNumber,
                 Prop::LastName, Prop::MiddleName, Prop::FirstName, Prop::Initials, Prop::HomeFaxNumber,
                 Prop::HomeAddressStreet, Prop::HomeAddressPostalCode, Prop::HomeAddressCity, Prop::HomeAddressState,
                 Prop::HomeAddressCountry, Prop::PersonalHomePage, Prop::Email1Address, Prop::Email2Address,
                 Prop::CompanyName, Prop::Department, Prop::BusinessFaxNumber, Prop::BusinessAddressStreet,
                 Prop::BusinessAddressCity, Prop::BusinessAddressState, Prop::BusinessAddressCountry,
                 Prop::BusinessAddressPostalCode, Prop::BusinessAddressPostOfficeBox, Prop::BusinessHomePage,
                 Prop::Categories, Prop::Body},
                {Prop::Birthday, Prop::LastModificationTime}, {}, {}, false, false};
    case tw::ItemKind::Task:
        return {{Prop::Subject, Prop::Body, Prop::Categories},
                {Prop::DueDate, Prop::StartDate, Prop::DateCompleted, Prop::CreationTime, Prop::LastModificationTime},
                {Prop::Status, Prop::TotalWork, Prop::PercentComplete}, {Prop::Complete}, false, false};
    case tw::ItemKind::Journal:
        return {{Prop::Subject, Prop::Type, Prop::Companies, Prop::Body, Prop::Categories},
                {Prop::Start, Prop::CreationTime, Prop::LastModificationTime}, {Prop::Duration}, {}, true, false};
    case tw::ItemKind::Note:
        return {{Prop::Subject, Prop::Body}, {Prop::CreationTime, Prop::LastModificationTime}, {}, {}, false, false};
    // Items of other kinds are still fetched and counted, but none of their properties are read.
    default:
        return {};
    }
}

// Swallows attachment content, counting the bytes.
class CountingSink final : public QIODevice {
public:
    qint64 bytes = 0;

protected:
    // QIODevice leaves this pure virtual, so it has to exist; -1 reports that there is nothing to
    // read from a sink.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        // Returning the full length tells the writer that everything was accepted; a smaller
        // number would mean a partial write.
        bytes += len;
        return len;
    }
};

// An error is either an item that was given up or a single property that failed, so errors can
// exceed items. The text count covers dates, numbers and flags too, once they are formatted as
// strings, but not link names.
struct Totals {
    qint64 folders = 0;
    qint64 items = 0;
    qint64 errors = 0;
    qint64 attachmentBytes = 0;
    qint64 textChars = 0;
};

class Reader {
public:
    explicit Reader(bool dump) : dump_(dump) {}
    Totals totals;

    // Collections count from 1. A folder's own items are read before its subfolders, and the
    // recursion ends at a folder without children. The path starts empty, so a top folder "A"
    // becomes "\A" and its child "B" becomes "\A\B".
    void Walk(tw::outlook::Folders& folders, const QString& path)
    {
        for (int32_t i = 1, n = folders.Count(); i <= n; ++i) {
            auto folder = folders.Item(i);
            const QString here = path + QLatin1Char('\\') + folder->Name();
            ReadFolder(*folder, here);
            auto children = folder->GetFolders();
            Walk(*children, here);
        }
    }

private:
    // An Error from the folder's kind, item list or count is not caught here: it passes up through
    // Walk to main and ends the run. Only failures within single items are absorbed.
    void ReadFolder(tw::outlook::Folder& folder, const QString& path)
    {
        ++totals.folders;
        const tw::ItemKind kind = folder.DefaultItemType();
        auto items = folder.GetItems();
        const int32_t count = items->Count();
        if (dump_)
            std::printf("%s  kind %d  items %d\n", qPrintable(path), static_cast<int>(kind), count);
        // Looked up once per folder: the folder's default kind decides what is read, not the class
        // of each item.
        const KindProps props = PropsOf(kind);
        for (int32_t i = 1; i <= count; ++i) {
            // The try sits inside the loop so that one unreadable item costs one error and the
            // next is still read.
            try {
                auto item = items->Item(i);
                ReadItem(*item, props);
            } catch (const tw::outlook::Error& e) {
                ++totals.errors;
                if (dump_)
                    std::printf("  error: %s\n", qPrintable(e.Description()));
            }
            // Failed items count as well, so the rates are per item attempted.
            ++totals.items;
        }
    }

    // Calls the reader for one property at a time and catches per property, so a failing one
    // leaves the rest of the item readable.
    template <typename Read>
    void Each(const std::vector<Prop>& props, Read read)
    {
        for (Prop prop : props) {
            try {
                const QString value = read(prop);
                // Counted before the dump cuts the value to 200 characters, so --dump does not
                // change the totals.
                totals.textChars += value.size();
                if (dump_)
                    std::printf("    %s: %s\n", qPrintable(tw::outlook::PropName(prop)), qPrintable(value.left(200).replace(QLatin1Char('\n'), QLatin1String("\\n"))));
            } catch (const tw::outlook::Error& e) {
                ++totals.errors;
                if (dump_)
                    std::printf("    %s: error: %s\n", qPrintable(tw::outlook::PropName(prop)), qPrintable(e.Description()));
            }
        }
    }

    // Each absorbs property errors, but an Error from the links or attachments leaves this method,
    // skips the rest of the item and is counted once in ReadFolder.
    void ReadItem(tw::outlook::Item& item, const KindProps& props)
    {
        if (dump_)
            std::printf("  %s\n", qPrintable(item.ClassName()));
        Each(props.texts, [&](Prop p) { return item.Text(p); });
        // Formatting is part of the measured work; a valid date such as "05/01/2026 09:30" adds 16
        // to the text count, and an invalid one gives an empty string and adds 0.
        Each(props.dates, [&](Prop p) { return item.Date(p).toString(QStringLiteral("dd/MM/yyyy HH:mm")); });
        Each(props.numbers, [&](Prop p) { return QString::number(item.Number(p)); });
        Each(props.flags, [&](Prop p) { return item.Flag(p) ? QStringLiteral("Yes") : QStringLiteral("No"); });
        if (props.links) {
            auto links = item.GetLinks();
            for (int32_t k = 1, n = links->Count(); k <= n; ++k) {
                const QString name = links->Item(k)->Name();
                if (dump_)
                    std::printf("    Link: %s\n", qPrintable(name));
            }
        }
        if (props.attachments) {
            auto attachments = item.GetAttachments();
            for (int32_t k = 1, n = attachments->Count(); k <= n; ++k) {
                auto attachment = attachments->Item(k);
                // A new sink for each attachment starts its count at 0. It must be opened first,
                // because QIODevice refuses writes to a closed device. An attachment that throws
                // while being saved adds nothing to the total.
                CountingSink sink;
                sink.open(QIODevice::WriteOnly);
                attachment->SaveAsFile(sink);
                totals.attachmentBytes += sink.bytes;
                if (dump_)
                    std::printf("    Attachment: %s (%lld bytes)\n", qPrintable(attachment->FileName()), sink.bytes);
            }
        }
    }

    bool dump_;
};

// User plus system time: 1 s 500000 µs and 0 s 250000 µs give 1.75.
double CpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList dirs = app.arguments().mid(1);
    // removeAll returns how many it removed, so --dump may stand anywhere among the arguments and
    // what remains are the stores.
    const bool dump = dirs.removeAll(QStringLiteral("--dump")) > 0;
    if (dirs.isEmpty()) {
        std::fprintf(stderr, "usage: twbench-read [--dump] STORE_DIR_OR_PST_FILE...\n");
        return 2;
    }
    // Measuring starts before the stores are opened, so opening them is included, while the start
    // of the Qt application is not.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    Reader reader(dump);
    try {
        // Both locals go out of scope at the end of this block, before the clock is read, so
        // releasing them is timed too.
        auto application = tw::outlook::OpenStores(dirs);
        auto stores = application->SessionFolders();
        reader.Walk(*stores, QString());
    } catch (const tw::outlook::Error& e) {
        std::fprintf(stderr, "twbench-read: %s\n", qPrintable(e.Description()));
        return 1;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const Totals& t = reader.totals;
    std::printf("folders %lld, items %lld, errors %lld, text %lld chars, attachments %lld bytes\n", t.folders, t.items,
                t.errors, t.textChars, t.attachmentBytes);
    // CPU time is the difference of the two readings, but peak memory is that of the whole
    // process. Linux reports ru_maxrss in KiB, so dividing by 1024 gives MB.
    std::printf("wall %.2f s, cpu %.2f s, %.0f items/s (wall), %.0f items/s (cpu), peak memory %.1f MB\n", seconds,
                CpuSeconds(after) - CpuSeconds(before), static_cast<double>(t.items) / seconds,
                static_cast<double>(t.items) / (CpuSeconds(after) - CpuSeconds(before)),
                static_cast<double>(after.ru_maxrss) / 1024.0);
    return 0;
}
