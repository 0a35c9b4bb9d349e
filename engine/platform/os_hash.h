// Message digests of the system's cryptography service: OpenSSL 3 libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvx::os {

// An algorithm fetched once and a running hash made from it; opaque outside
// this file.
struct HashAlgorithm;
struct HashContext;

// Every call returns 0 or an errno-style number (EINVAL for an unknown
// algorithm, EIO when the library refuses an operation).
// name: "MD5", "SHA1" or "SHA256".
int open_hash_algorithm(const char* name, HashAlgorithm** algorithm, uint32_t* digest_length);
int create_hash(HashAlgorithm* algorithm, HashContext** hash);
int hash_data(HashContext* hash, const void* bytes, size_t length);
// digest must hold the algorithm's digest length.
int finish_hash(HashContext* hash, unsigned char* digest, uint32_t digest_length);
// Both accept null.
void destroy_hash(HashContext* hash);
void close_hash_algorithm(HashAlgorithm* algorithm);

}  // namespace qvx::os
