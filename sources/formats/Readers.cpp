#include "sources/formats/Readers.h"

#include "common/Modules.h"

// The modules' entries, where a program has a reader linked in (the fuzz targets, so that the
// fuzzer sees into the reader): it is used as it is. In the program they are undefined, and the
// modules are loaded.
extern "C" {
__attribute__((weak)) const tw::pimdir::MailReaders* tidewell_mail_readers();
__attribute__((weak)) const tw::pimdir::CalendarReaders* tidewell_calendar_readers();
__attribute__((weak)) const tw::pimdir::ContactReaders* tidewell_contact_readers();
}

namespace tw::pimdir {

namespace {

template <typename Readers>
struct LoadedReaders {
    const Readers* readers = nullptr;
    QString failure;
};

// The table the module's entry returns, or why there is none; in the words the user reads in
// the run's summary, the module's name and the loader's reason in them.
template <typename Readers>
LoadedReaders<Readers> LoadReaders(const Readers* (*linked)(), const char* what, const char* name, const char* symbol)
{
    LoadedReaders<Readers> loaded;
    if (linked != nullptr) {
        loaded.readers = linked();
        return loaded;
    }
    const ModuleEntry entry = LoadModuleEntry(name, symbol);
    if (!entry.loaded)
        loaded.failure = QStringLiteral("The program's %1 module cannot be loaded: %2").arg(QLatin1String(what), entry.error);
    else if (entry.entry == nullptr)
        loaded.failure = QStringLiteral("The program's %1 module cannot be used: %2").arg(QLatin1String(what), entry.error);
    else
        loaded.readers = reinterpret_cast<const Readers* (*)()>(entry.entry)();
    return loaded;
}

template <typename Readers>
const Readers& ReadersOf(const LoadedReaders<Readers>& loaded)
{
    if (loaded.readers == nullptr)
        throw outlook::Error(loaded.failure);
    return *loaded.readers;
}

}  // namespace

bool NeedsParser(const PreparedMail& mail)
{
    return !mail.dates;
}

const MailReaders& MailModule()
{
    static const auto loaded = LoadReaders<MailReaders>(tidewell_mail_readers, "mail reader", kMailModuleName, kMailReadersSymbol);
    return ReadersOf(loaded);
}

const CalendarReaders& CalendarModule()
{
    static const auto loaded = LoadReaders<CalendarReaders>(tidewell_calendar_readers, "calendar reader", kCalendarModuleName, kCalendarReadersSymbol);
    return ReadersOf(loaded);
}

const ContactReaders& ContactModule()
{
    static const auto loaded = LoadReaders<ContactReaders>(tidewell_contact_readers, "contact reader", kContactModuleName, kContactReadersSymbol);
    return ReadersOf(loaded);
}

MailParserHold::MailParserHold() : lock_(MailModule().parserLock()) {}

MailParserHold::~MailParserHold() = default;

}  // namespace tw::pimdir
