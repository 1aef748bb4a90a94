#pragma once

// The readable text of an HTML document (a mail body, a rich description), for the data sources.
// Parsed with gumbo, an HTML5 parser that needs no GUI class, so it works in the unattended run
// and in the benchmark tools as it does in the window.

#include <QString>

namespace tw::outlook {

// Block elements (paragraphs, headings, list items, table cells, <br>) become line ends; runs
// of white space in ordinary text become one blank; <pre> keeps its spacing; script, style and
// the document head give no text; entities are decoded. Lines are trimmed at their end, and at
// most one empty line stands between two lines of text.
// `cut`, when given, tells whether the document was larger or nested deeper than is read, so
// that only its start gave text.
QString HtmlToText(const QString& html, bool* cut = nullptr);

}  // namespace tw::outlook
