/*
 * Turns text into numbers and numbers into text, and rounds halves to even, each function working
 * on its own without shared state.
 */
#include "Numbers.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace tw {

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

}  // namespace

double Val(const QString& text)
{
    // Gather the number's characters without blanks, then let the C library convert them, so
    // that rounding of long digit strings is exactly that of the standard conversion.
    QByteArray number;
    bool digits = false;
    bool point = false;
    bool exponent = false;
    bool exponentDigits = false;
    for (const QChar c : text) {
        if (IsBlank(c))
            continue;
        // A character outside Latin-1 becomes 0 here, matches no branch and ends the number.
        const char a = c.toLatin1();
        if ((a == '+' || a == '-') && number.isEmpty()) {
            number += a;
        } else if (a >= '0' && a <= '9') {
            number += a;
            (exponent ? exponentDigits : digits) = true;
        } else if (a == '.' && !point && !exponent) {
            number += a;
            point = true;
        } else if ((a == 'e' || a == 'E' || a == 'd' || a == 'D') && digits && !exponent) {
            // A "d" also marks an exponent but is stored as "e", the form strtod reads: "1 2d+3x"
            // gathers "12e+3" and gives 12000.
            number += 'e';
            exponent = true;
        } else if ((a == '+' || a == '-') && exponent && number.endsWith('e')) {
            number += a;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    // An exponent mark without digits is dropped with its sign, so "12e+" reads as 12.
    if (exponent && !exponentDigits)
        number.truncate(number.indexOf('e'));
    const double value = std::strtod(number.constData(), nullptr);
    // A number too large for a double, such as "1e999", comes back infinite and gives 0.
    return std::isfinite(value) ? value : 0;
}

double RoundHalfEven(double value)
{
    // nearbyint rounds in the current mode, which is to-nearest-even unless someone changed it.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(saved);
    return rounded;
}

QString DecimalText(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'g', 15);
    // Rewrites exponent form with enough decimals for 15 significant digits: 0.00001234 has a
    // floored logarithm of -5, so 14 + 5 = 19 decimals. For 1e15 the count would be -1, which max
    // raises to 0.
    if (text.contains(QLatin1Char('e')))
        text = QString::number(
            value, 'f', std::max(0, 15 - 1 - static_cast<int>(std::floor(std::log10(std::fabs(value))))));
    // Zeros are trimmed only after a point; otherwise 100 would shrink to 1.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

}  // namespace tw
