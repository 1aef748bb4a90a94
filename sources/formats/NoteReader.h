#pragma once

// Notes from plain-text (.txt) and Markdown (.md) files: the first line is the subject, the
// whole text the body, and the file's times are the note's.

#include "sources/formats/FileItem.h"

#include <memory>

namespace tw::pimdir {

// UTF-8 text; a file that is not valid UTF-8 is read as Windows-1252.
std::unique_ptr<outlook::Item> ReadNote(const QByteArray& data, const ItemSource& source);

}  // namespace tw::pimdir
