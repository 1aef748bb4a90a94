/*
 * Finds mails in an mbox by testing line starts, never loading a whole mail. MboxScanner
 * alternates between two states: it skips body lines up to a separator, then reads that mail's
 * header up to its empty line. ScanMbox drives it to the device's end, while UnquoteFromLines
 * works separately on the bytes of one mail already read.
 */
#include "sources/formats/MboxScan.h"

#include "sources/formats/FileItem.h"
#include "sources/formats/Guards.h"
#include "sources/formats/LineReader.h"

#include <QFile>
#include <cstring>

namespace tw::pimdir {

// An mbox separator (with a long address) is known within the first 512 bytes of its line.
constexpr qsizetype kSeparatorHead = 512;

namespace {

bool IsSeparator(const char* line, qsizetype size)
{
    if (size < 5 || std::memcmp(line, "From ", 5) != 0)
        return false;
    const auto digit = [line](qsizetype i) { return line[i] >= '0' && line[i] <= '9'; };
    // Starting at 7 keeps both digits before the colon behind "From ": in "From a 10:15" the colon
    // is at 9.
    for (qsizetype i = 7; i + 2 < size; ++i) {
        if (line[i] == ':' && digit(i - 2) && digit(i - 1) && digit(i + 1) && digit(i + 2))
            return true;
    }
    return false;
}

}  // namespace

bool IsMboxSeparator(const QByteArray& line)
{
    return IsSeparator(line.constData(), line.size());
}

bool StartsLikeMbox(const QString& path)
{
    QFile file;
    QString why;
    if (!OpenRegular(file, path, why))
        return false;
    return IsMboxSeparator(file.readLine(1024));
}

struct MboxScanner::Lines {
    explicit Lines(QIODevice& device) : reader(device, kSeparatorHead) {}
    LineReader reader;
};

MboxScanner::MboxScanner(QIODevice& device) : lines_(std::make_unique<Lines>(device)) {}

// Defined here because unique_ptr needs the complete Lines to delete it.
MboxScanner::~MboxScanner() = default;

bool MboxScanner::Next(qint64& offset, bool& deleted)
{
    Line line;
    // The reader cannot step back, so a separator consumed by the previous call's header loop is
    // handed out here.
    if (pending_ >= 0) {
        offset = pending_;
        pending_ = -1;
    } else {
        for (;;) {
            if (!lines_->reader.Next(line))
                return false;
            if (IsSeparator(line.head.data, line.head.size))
                break;
        }
        offset = line.offset;
    }
    deleted = false;
    // A device that ends within the header still yields this mail; the next call returns false.
    while (lines_->reader.Next(line) && line.head.size > 0) {
        if (IsSeparator(line.head.data, line.head.size)) {
            pending_ = line.offset;  // a mail of no more than a header
            break;
        }
        if (StartsWithNoCase(line.head, "X-Mozilla-Status:")) {
            bool ok = false;
            // The value is hexadecimal: "0009" contains the flag 0x0008, "0001" does not. An
            // unreadable value counts as not deleted.
            const uint flags = ValueAfter(line.head, 17).toUInt(&ok, 16);
            deleted = ok && (flags & 0x0008U) != 0;
        }
    }
    return true;
}

void ScanMbox(QIODevice& device, const std::function<void(qint64 offset)>& take)
{
    MboxScanner scanner(device);
    bool deleted = false;
    // Mails marked deleted are passed on too.
    for (qint64 offset = 0; scanner.Next(offset, deleted);)
        take(offset);
}

QByteArray UnquoteFromLines(QByteArray mail)
{
    if (FindBytes(mail, ">From ") < 0)
        return mail;
    qsizetype out = 0;
    for (qsizetype pos = 0; pos < mail.size();) {
        const bool lineStart = pos == 0 || mail.at(pos - 1) == '\n';
        if (lineStart && mail.at(pos) == '>') {
            qsizetype quotes = pos;
            while (quotes < mail.size() && mail.at(quotes) == '>')
                ++quotes;
            // ">>From x" becomes ">From x", while "> From x" stays as it is.
            if (mail.mid(quotes, 5) == "From ")
                ++pos;  // the one ">" the mbox added
        }
        const qsizetype end = mail.indexOf('\n', pos);
        const qsizetype next = end < 0 ? mail.size() : end + 1;
        // The text is compacted in place; out never passes pos, but the ranges can overlap, hence
        // memmove.
        std::memmove(mail.data() + out, mail.constData() + pos, static_cast<size_t>(next - pos));
        out += next - pos;
        pos = next;
    }
    mail.truncate(out);
    return mail;
}

}  // namespace tw::pimdir
