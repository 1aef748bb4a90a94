#pragma once

#include <QString>
#include <cstdint>

namespace tw {

// The number at the start of a text, read leniently: blanks anywhere are skipped ("1 2" is 12),
// an optional sign, digits, "." as the decimal point and an optional exponent are taken, and
// reading stops at the first other character. A text without a number gives 0.
double Val(const QString& text);

// Rounds to the nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// A number as plain decimal text: up to 15 significant digits, no trailing zeros, "." as the
// decimal point, no exponent for the values the program shows.
QString DecimalText(double value);

}  // namespace tw
