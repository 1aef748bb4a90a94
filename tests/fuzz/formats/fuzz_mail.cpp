// libFuzzer over the mail reader, given a file's bytes as the source gives them. Every property
// and attachment of what was read is read back, as an export would.

#include "sources/formats/mail/MailReader.h"
#include "tests/fuzz/ReadBack.h"

#include <QCoreApplication>

using namespace tw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    pimdir::ItemSource source;
    source.path = QStringLiteral("fuzz-input");
    try {
        auto item = pimdir::ReadMail(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), source);
        test::ReadBack(*item);
    } catch (const outlook::Error&) {
    }
    return 0;
}
