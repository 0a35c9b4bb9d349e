// Message digests of the system's cryptography service: OpenSSL 3 libcrypto.
#include "os_hash.h"

#include <openssl/evp.h>

#include <cerrno>

namespace qvx::os {

// The opaque types are the library's own objects; the casts stay here.
static EVP_MD* as_md(HashAlgorithm* a) { return reinterpret_cast<EVP_MD*>(a); }
static EVP_MD_CTX* as_ctx(HashContext* h) { return reinterpret_cast<EVP_MD_CTX*>(h); }

int open_hash_algorithm(const char* name, HashAlgorithm** algorithm, uint32_t* digest_length) {
    *algorithm = nullptr;
    *digest_length = 0;
    // An explicit fetch, like opening a provider: the default library
    // context, no property query.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md) return EINVAL;
    int size = EVP_MD_get_size(md);
    if (size <= 0) {
        EVP_MD_free(md);
        return EIO;
    }
    *algorithm = reinterpret_cast<HashAlgorithm*>(md);
    *digest_length = static_cast<uint32_t>(size);
    return 0;
}

int create_hash(HashAlgorithm* algorithm, HashContext** hash) {
    *hash = nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return ENOMEM;
    if (EVP_DigestInit_ex2(ctx, as_md(algorithm), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return EIO;
    }
    *hash = reinterpret_cast<HashContext*>(ctx);
    return 0;
}

int hash_data(HashContext* hash, const void* bytes, size_t length) {
    return EVP_DigestUpdate(as_ctx(hash), bytes, length) == 1 ? 0 : EIO;
}

int finish_hash(HashContext* hash, unsigned char* digest, uint32_t digest_length) {
    EVP_MD_CTX* ctx = as_ctx(hash);
    int size = EVP_MD_CTX_get_size(ctx);
    if (size <= 0 || static_cast<uint32_t>(size) > digest_length) return EINVAL;
    unsigned int written = 0;
    return EVP_DigestFinal_ex(ctx, digest, &written) == 1 ? 0 : EIO;
}

void destroy_hash(HashContext* hash) { EVP_MD_CTX_free(as_ctx(hash)); }

void close_hash_algorithm(HashAlgorithm* algorithm) { EVP_MD_free(as_md(algorithm)); }

}  // namespace qvx::os
