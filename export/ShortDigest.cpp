/*
 * Hashes two byte arrays as one stream with SHA-256 and keeps the first 16 bytes as two 64-bit
 * words. The constructor acquires the OpenSSL handles once and Of() starts them afresh on each
 * call; since every call rewrites that shared context, two threads must not use one object at the
 * same time.
 */
#include "export/ShortDigest.h"

#include <QCryptographicHash>
#include <cstring>
#include <openssl/evp.h>

namespace tw {

struct ShortDigest::Context {
    EVP_MD_CTX* hash = EVP_MD_CTX_new();
    EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);  // fetched once, not per digest
};

ShortDigest::ShortDigest() : context_(new Context) {}

ShortDigest::~ShortDigest()
{
    EVP_MD_free(context_->sha256);
    EVP_MD_CTX_free(context_->hash);
    delete context_;
}

std::array<uint64_t, 2> ShortDigest::Of(const QByteArray& first, const QByteArray& second)
{
    std::array<uint64_t, 2> digest{};
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_MD_CTX* hash = context_->hash;
    if (hash && context_->sha256 && EVP_DigestInit_ex(hash, context_->sha256, nullptr) == 1
        && EVP_DigestUpdate(hash, first.constData(), static_cast<size_t>(first.size())) == 1
        && EVP_DigestUpdate(hash, second.constData(), static_cast<size_t>(second.size())) == 1
        && EVP_DigestFinal_ex(hash, sum, &size) == 1 && size >= sizeof digest) {
        // The bytes are copied as they lie, so the numeric value of the two words follows the
        // machine's byte order.
        std::memcpy(digest.data(), sum, sizeof digest);
        return digest;
    }
    // Without OpenSSL's (a library without SHA-256): the same digest, made slower.
    QCryptographicHash slow(QCryptographicHash::Sha256);
    slow.addData(first);
    slow.addData(second);
    std::memcpy(digest.data(), slow.result().constData(), sizeof digest);
    return digest;
}

}  // namespace tw
