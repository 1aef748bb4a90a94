#pragma once

// The text of an RTF body. Outlook keeps many bodies only as (compressed) RTF; most of those
// wrap the original HTML or plain text, which is recovered and turned into text.

#include <QByteArray>
#include <QString>

namespace tw::pst {

// The readable text of an RTF document, line ends LF. A document that wraps HTML
// (\fromhtml1) gives the wrapped HTML's text; one that wraps plain text, or ordinary RTF,
// gives its text with paragraphs, line breaks and tabs kept. Bytes of the document's code page
// (\ansicpg, Windows-1252 when none is named) and \u characters are decoded.
QString RtfToText(const QByteArray& rtf);

}  // namespace tw::pst
