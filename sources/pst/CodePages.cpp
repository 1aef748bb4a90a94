/*
 * Finds the Qt text codec for a numeric code page, first in a table of exact numbers, then by
 * composing a name for a contiguous range. The result can be null, also when Qt has no codec of
 * the name found, so callers must check it. Qt owns the codec; do not delete it.
 */
#include "sources/pst/CodePages.h"

#include <QByteArray>

namespace tw::pst {

QTextCodec* CodecForCodePage(int64_t codePage)
{
    struct Known {
        int64_t page;
        const char* name;
    };
    static const Known kKnown[] = {
        {65001, "UTF-8"},       {20127, "windows-1252"}, {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
        {28595, "ISO-8859-5"},  {28597, "ISO-8859-7"},   {28599, "ISO-8859-9"},  {28605, "ISO-8859-15"},
        {20866, "KOI8-R"},      {21866, "KOI8-U"},       {932, "Shift_JIS"},     {936, "GBK"},
        {949, "EUC-KR"},        {950, "Big5"},           {54936, "GB18030"},     {50220, "ISO-2022-JP"},
        {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"},  {51932, "EUC-JP"},      {51949, "EUC-KR"},
        {874, "TIS-620"},       {1200, "UTF-16LE"},      {1201, "UTF-16BE"},
    };
    for (const Known& known : kKnown)
        if (known.page == codePage)
            return QTextCodec::codecForName(known.name);
    // The number is part of the codec's name here: 1252 gives "windows-1252".
    if (codePage >= 1250 && codePage <= 1258)
        return QTextCodec::codecForName("windows-" + QByteArray::number(static_cast<qlonglong>(codePage)));
    return nullptr;
}

}  // namespace tw::pst
