#pragma once

// Text that goes into one line of standard output or standard error, where a name from a store
// may hold anything: a line break would forge a line of its own, and ESC or BEL would drive the
// terminal (set its title, clear it). Such characters are written as "%" and two hex digits for
// each byte of their UTF-8 ("%0A", "%1B", "%C2%9B").

#include <QString>

namespace tw {

// A control character (C0, DEL, C1) or the Unicode line or paragraph separator.
bool IsLineControl(QChar c);

// The text with every character that `escape` picks written as %HH.
QString PercentEscaped(const QString& text, bool (*escape)(QChar));

// The text with its line controls escaped: what a line shows of a name.
inline QString LineText(const QString& text)
{
    return PercentEscaped(text, &IsLineControl);
}

}  // namespace tw
