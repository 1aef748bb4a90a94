#pragma once

// The first 16 bytes of the SHA-256 of a text, for the digests that name items (the item cache's
// stamps, the first pass's keys), made many times a run: through OpenSSL, which uses the
// processor's own SHA instructions where it has them, with one context kept for all of them.

#include <QByteArray>
#include <array>
#include <cstdint>

namespace tw {

class ShortDigest {
public:
    ShortDigest();
    ~ShortDigest();
    ShortDigest(const ShortDigest&) = delete;
    ShortDigest& operator=(const ShortDigest&) = delete;

    // Of `first` followed by `second`.
    std::array<uint64_t, 2> Of(const QByteArray& first, const QByteArray& second = {});

private:
    struct Context;
    Context* context_;
};

}  // namespace tw
