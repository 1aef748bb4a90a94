#pragma once

#include <QByteArray>
#include <QString>
#include <limits>

namespace tw {

// Text in the handheld's single-byte code page, Windows-1252: one character, one byte. A
// character the code page lacks becomes "?", so a length prefix always counts characters.
// With a limit, only the first `limit` characters are converted and the rest of the text is not
// looked at: a field that keeps the start of a long body converts no more than it keeps.
QByteArray ToAnsi(const QString& text, qsizetype limit = std::numeric_limits<qsizetype>::max());
QString FromAnsi(const QByteArray& bytes);

}  // namespace tw
