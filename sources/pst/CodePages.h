#pragma once

// Windows code pages as Outlook names them (PR_MESSAGE_CODEPAGE, PR_INTERNET_CPID), for the
// 8-bit text of old files and HTML bodies.

#include <QTextCodec>
#include <cstdint>

namespace tw::pst {

// The codec of a Windows code page number; none for a page Qt does not know.
QTextCodec* CodecForCodePage(int64_t codePage);

}  // namespace tw::pst
