// libFuzzer over the RTF reader (and through RTF that wraps HTML, the HTML reader): any bytes
// as an RTF body.

#include "sources/pst/RtfText.h"

#include <QByteArray>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tw::pst::RtfToText(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    return 0;
}
