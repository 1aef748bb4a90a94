#pragma once

// The lines of a file as the entry scanners read them: each line's place and its first bytes,
// from large pieces of the file, without ever holding a whole line.

#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace tw::pimdir {

// Only the start of a line decides what it is: a BEGIN: or END: line within 64 bytes.
constexpr qsizetype kLineHead = 64;
// The device is read in pieces of this size, or of what it has left, when that is less: most
// cards and calendar entries are files of a few kilobytes, and a piece of the full size for
// each would leave the memory of a large folder's scan scattered in pieces of that size.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kLeastChunk = 4 * 1024;

// The start of a line, without its line end, pointing into the reader's buffer: valid until the
// next line is read.
struct LineHead {
    const char* data = nullptr;
    qsizetype size = 0;
    QByteArray Bytes() const { return QByteArray(data, static_cast<int>(size)); }
};

struct Line {
    qint64 offset = 0;  // of its first byte
    qint64 end = 0;     // after its line end
    LineHead head;      // its first bytes, without the line end
    bool ended = true;  // it has a line end: the device did not stop within it
};

// Reads the device line by line in large pieces, finding line ends with memchr and keeping only
// the start of each line, so that a line of megabytes (a photo in a card) costs no memory and a
// file of many short lines no call per line.
class LineReader {
public:
    explicit LineReader(QIODevice& device, qsizetype head = kLineHead) : device_(device), head_(head), start_(device.pos()) {}

    bool Next(Line& line)
    {
        if (pos_ == buffer_.size() && !Fill(pos_))
            return false;
        qsizetype begin = pos_;  // the line's start in the buffer
        line.offset = start_ + begin;
        for (;;) {
            const char* from = buffer_.constData() + pos_;
            const auto* newline = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(buffer_.size() - pos_)));
            if (newline != nullptr) {
                const qsizetype contentEnd = newline - buffer_.constData();
                pos_ = contentEnd + 1;
                line.ended = true;
                return Finish(line, buffer_.constData() + begin, contentEnd - begin);
            }
            if (buffer_.size() - begin > head_)
                return SkipLongLine(line, begin);
            pos_ = buffer_.size();
            const bool more = Fill(begin);  // the line moves to the buffer's front
            begin = 0;
            if (!more) {  // the last line, without a line end
                line.ended = false;
                return Finish(line, buffer_.constData(), buffer_.size());
            }
        }
    }

private:
    // Drops the buffer before `keep` and reads the next piece after the rest.
    bool Fill(qsizetype keep)
    {
        if (keep > 0) {
            buffer_.remove(0, static_cast<int>(keep));
            start_ += keep;
            pos_ -= keep;
        }
        if (eof_)
            return false;
        const qsizetype had = buffer_.size();
        const qint64 piece = PieceSize();
        buffer_.resize(static_cast<int>(had + piece));
        const qint64 got = device_.read(buffer_.data() + had, piece);
        buffer_.resize(static_cast<int>(had + std::max<qint64>(got, 0)));
        eof_ = got <= 0;
        return !eof_;
    }

    // One more byte than the device has left, so that the read finds its end; a device that
    // cannot tell, or has grown, is read on.
    qint64 PieceSize() const
    {
        if (device_.isSequential())
            return kChunk;
        return std::clamp(device_.size() - device_.pos() + 1, kLeastChunk, kChunk);
    }

    // A line longer than its head: the head is kept aside, the rest read and dropped up to the
    // line's end.
    bool SkipLongLine(Line& line, qsizetype begin)
    {
        long_ = QByteArray(buffer_.constData() + begin, static_cast<int>(head_));
        pos_ = begin + head_;
        line.ended = false;
        for (;;) {
            const char* from = buffer_.constData() + pos_;
            const auto* newline = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(buffer_.size() - pos_)));
            if (newline != nullptr) {
                pos_ = newline - buffer_.constData() + 1;
                line.ended = true;
                break;
            }
            pos_ = buffer_.size();
            if (!Fill(pos_))
                break;
        }
        return Finish(line, long_.constData(), long_.size());
    }

    bool Finish(Line& line, const char* text, qsizetype size)
    {
        line.end = start_ + pos_;
        size = std::min(size, head_);
        while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == '\r'))
            --size;
        if (first_) {
            first_ = false;
            if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
                text += 3;
                size -= 3;
                line.offset += 3;
            }
        }
        line.head = {text, size};
        return true;
    }

    QIODevice& device_;
    qsizetype head_;
    QByteArray buffer_;  // the device from start_ on
    qint64 start_ = 0;   // the device's position at the buffer's first byte
    qsizetype pos_ = 0;  // where the next line begins in the buffer
    bool eof_ = false;
    bool first_ = true;
    QByteArray long_;  // the head of the last long line
};

inline bool StartsWithNoCase(const LineHead& text, const char* prefix)
{
    const auto n = static_cast<qsizetype>(std::strlen(prefix));
    return text.size >= n && qstrnicmp(text.data, prefix, static_cast<uint>(n)) == 0;
}

// The line's text after its first `skip` bytes, without blanks around it.
inline QByteArray ValueAfter(const LineHead& head, qsizetype skip)
{
    return QByteArray(head.data + skip, static_cast<int>(head.size - skip)).trimmed();
}

}  // namespace tw::pimdir
