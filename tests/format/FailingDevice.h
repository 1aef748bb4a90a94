#pragma once

#include <QBuffer>
#include <QByteArray>
#include <limits>
#include <memory>

namespace tw::test {

// A buffer that refuses to grow past a number of bytes, as a full disk does: the write that
// crosses the limit stores the bytes up to it and fails. After `failures` failed writes it
// accepts everything again (the user made room). The bytes live on in `data` after the device
// is gone.
class FailingDevice final : public QBuffer {
public:
    FailingDevice(std::shared_ptr<QByteArray> data, qint64 limit,
                  int failures = std::numeric_limits<int>::max())
        : data_(std::move(data)), limit_(limit), failuresLeft_(failures)
    {
        setBuffer(data_.get());
    }

    int Failures() const { return failures_; }

protected:
    qint64 writeData(const char* bytes, qint64 size) override
    {
        if (failuresLeft_ > 0 && pos() + size > limit_) {
            const qint64 room = std::max<qint64>(0, limit_ - pos());
            if (room > 0)
                QBuffer::writeData(bytes, room);
            --failuresLeft_;
            ++failures_;
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        return QBuffer::writeData(bytes, size);
    }

private:
    std::shared_ptr<QByteArray> data_;
    qint64 limit_;
    int failuresLeft_;
    int failures_ = 0;
};

}  // namespace tw::test
