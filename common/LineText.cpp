#include "common/LineText.h"

namespace tw {

bool IsLineControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

QString PercentEscaped(const QString& text, bool (*escape)(QChar))
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (!escape(c)) {
            escaped += c;
            continue;
        }
        for (const char byte : QString(c).toUtf8())
            escaped += QLatin1Char('%')
                       + QString::number(static_cast<uchar>(byte), 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return escaped;
}

}  // namespace tw
