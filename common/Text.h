#pragma once

#include <QLatin1String>
#include <QString>
#include <cstddef>

namespace tw {

// A Latin-1 literal measured when compiling: QLatin1String(const char*) counts with strlen,
// which not every compiler evaluates in a constant expression.
template <std::size_t N>
constexpr QLatin1String Latin1(const char (&text)[N])
{
    return QLatin1String(text, static_cast<int>(N - 1));
}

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
