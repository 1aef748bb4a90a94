#pragma once

// File names on this platform are bytes, by convention UTF-8 but not always: a name copied
// from an old system or a broken archive may hold bytes that are no UTF-8 at all. Qt decodes
// such a name with a replacement character that encodes back to other bytes, so the file it
// names can then neither be listed into a path nor opened ("No such file or directory").
//
// KeepFileNamesWhole() makes Qt's decoding of file names (QFile::decodeName, and so QDir,
// QFileInfo and every QFile path) keep such bytes: each byte that is not part of valid UTF-8
// becomes a lone surrogate U+DC80..U+DCFF and encodes back to itself, as "surrogateescape"
// does elsewhere. Valid UTF-8 reads exactly as before. ShownName() is the name to show: those
// surrogates become the replacement character U+FFFD.

#include <QString>

namespace tw {

// Once per process; only where the locale's encoding is UTF-8 (a legacy 8-bit encoding decodes
// every byte already).
void KeepFileNamesWhole();

// The bytes of a name as KeepFileNamesWhole decodes names: UTF-8, each escape its own byte.
// The same whatever the locale, so it can key what must stay the same from run to run.
QByteArray FileNameBytes(const QString& fileName);

// The name with each byte that is not text shown as U+FFFD.
QString ShownName(const QString& fileName);

}  // namespace tw
