// One libFuzzer entry point for the mail, calendar and contact readers; the target's definition
// picks the reader. Every property and attachment of what was read is read back, as an export
// would.

#include "outlook/pimdir/CalendarReader.h"
#include "outlook/pimdir/ContactReader.h"
#include "outlook/pimdir/MailReader.h"

#include <QBuffer>
#include <QCoreApplication>

using namespace tw;

namespace {

// The reader is chosen at compile time, so one binary exercises one reader; with neither macro
// defined it is the contact reader.
std::unique_ptr<outlook::Item> Read(const QByteArray& data, const pimdir::ItemSource& source)
{
#if defined(TW_FUZZ_READER_mail)
    return pimdir::ReadMail(data, source);
#elif defined(TW_FUZZ_READER_calendar)
    return pimdir::ReadCalendar(data, source);
#else
    return pimdir::ReadContact(data, source);
#endif
}

void ReadBack(outlook::Item& item)
{
    item.ClassName();
    // IsRecurring is the upper bound, so a property placed after it in Prop is not read until this
    // bound moves.
    for (int p = 0; p <= static_cast<int>(outlook::Prop::IsRecurring); ++p) {
        const auto prop = static_cast<outlook::Prop>(p);
        try {
            item.Text(prop);
        } catch (const outlook::Error&) {
        }
        try {
            item.Date(prop).toString();
        } catch (const outlook::Error&) {
        }
        try {
            item.Number(prop);
        } catch (const outlook::Error&) {
        }
        try {
            item.Flag(prop);
        } catch (const outlook::Error&) {
        }
    }
    // No try here: an outlook::Error from a link skips the remaining links and all attachments,
    // and ends in the entry point's catch.
    auto links = item.GetLinks();
    for (int32_t i = 1; i <= links->Count(); ++i)
        links->Item(i)->Name();
    auto attachments = item.GetAttachments();
    for (int32_t i = 1; i <= attachments->Count(); ++i) {
        auto attachment = attachments->Item(i);
        attachment->FileName();
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        attachment->SaveAsFile(sink);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, so they are static like it; it is built
    // on the first input and reused by later ones.
    static QCoreApplication app(argc, argv);
    pimdir::ItemSource source;
    source.path = QStringLiteral("fuzz-input");
    source.folderKind = outlook::olAppointmentItem;
    // An exception other than outlook::Error escapes and ends the run as a crash.
    try {
        auto item = Read(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), source);
        ReadBack(*item);
    } catch (const outlook::Error&) {
    }
    // Rejected input returns 0 too, so libFuzzer may still keep it for new coverage.
    return 0;
}
