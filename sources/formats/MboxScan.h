#pragma once

// The mails of an mbox file: where each begins, found from its separator line in one pass
// without parsing, so that a folder's item collection can index a file of any size and read one
// mail when it is asked for; and a mail's own text back from the file's quoting.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

namespace tw::pimdir {

// A line that separates two mails in an mbox file: "From " and a date with a time ("hh:mm")
// in it, the test mail programs apply; a body line "From the office" is none.
bool IsMboxSeparator(const QByteArray& line);

// A file that mail programs wrote as an mbox: its first line is a separator line. False for a
// file that cannot be read or is no regular file.
bool StartsLikeMbox(const QString& path);

// Calls `take` with the offset of each mail's separator line, in file order.
void ScanMbox(QIODevice& device, const std::function<void(qint64 offset)>& take);

// The same one separator line at a time, so that mails can be located as far as they are read.
class MboxScanner {
public:
    explicit MboxScanner(QIODevice& device);
    ~MboxScanner();
    MboxScanner(const MboxScanner&) = delete;
    MboxScanner& operator=(const MboxScanner&) = delete;
    // The offset of the next separator line, and whether Thunderbird marked that mail deleted
    // (its X-Mozilla-Status field has the flag 0x0008: the mail stays in the file until the
    // folder is compacted); false at the device's end. Only the mail's header is looked into.
    bool Next(qint64& offset, bool& deleted);

private:
    struct Lines;
    std::unique_ptr<Lines> lines_;
    qint64 pending_ = -1;  // a separator line met while reading a header: the next mail's
};

// An mbox file quotes a body line that begins with "From " (or ">From ", ...) with one more
// ">"; the mail's own text has one fewer.
QByteArray UnquoteFromLines(QByteArray mail);

}  // namespace tw::pimdir
