#pragma once

#include <QString>

namespace tw {

// The text without the blanks at either end. Only blanks: a tab or a line break stays.
inline QString TrimBlanks(const QString& text)
{
    int first = 0;
    int last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

}  // namespace tw
