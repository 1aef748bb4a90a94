// Feeds arbitrary bytes to the export file reader: it must either read them or throw ReadError,
// never crash, hang or read out of bounds.

#include "format/ExportReader.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    try {
        const tw::twf::FileData file = tw::twf::ReadExportFile(bytes);
        (void)QJsonDocument(tw::twf::ExportFileJson(file)).toJson();
    } catch (const tw::twf::ReadError&) {
    }
    return 0;
}
