#pragma once

#include <QByteArray>
#include <QString>

namespace tw {

// Text in the handheld's single-byte code page, Windows-1252: one character, one byte. A
// character the code page lacks becomes "?", so a length prefix always counts characters.
QByteArray ToAnsi(const QString& text);
QString FromAnsi(const QByteArray& bytes);

}  // namespace tw
