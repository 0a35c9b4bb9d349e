// One running MD5, SHA-1 or SHA-256 computation.
#pragma once

#include "../platform/os_hash.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx {

class Hasher {
public:
    // name: "MD5", "SHA1" or "SHA256". Failure throws -1 "BCrypt: " + name.
    explicit Hasher(const std::u16string& name);
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    // Failure throws -1 "BCryptHashData".
    void hash_data(const void* bytes, size_t length);
    // The digest in lower-case hexadecimal; the hash is finished after it.
    // Failure throws -1 "BCryptFinishHash".
    std::u16string finish_hex();
    uint32_t digest_length() const { return digest_length_; }

private:
    os::HashAlgorithm* algorithm_ = nullptr;
    os::HashContext* hash_ = nullptr;
    uint32_t digest_length_ = 0;
};

}  // namespace qvx
