#pragma once

// A PIM program's SQLite file, read while the program may be running: never locked, never
// written, its journal files left alone.

#include <QByteArray>
#include <QString>
#include <vector>

namespace tw::suites {

// The first column of every row of `query` (a fixed statement of ours) over the database
// `file`, as text. A database with a write-ahead log beside it is read from a copy of both, so
// that what the log holds is seen and the program's own files stay untouched; one without is
// read in place as a file that nobody changes. Throws outlook::Error naming the file when it
// cannot be read.
std::vector<QByteArray> ReadTextColumn(const QString& file, const char* query);

}  // namespace tw::suites
