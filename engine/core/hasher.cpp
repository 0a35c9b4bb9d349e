/*
 * Wraps the platform's hash calls so that one object owns one computation. The constructor opens
 * the algorithm and starts the hash, hash_data feeds it bytes in order, and finish_hex closes it
 * and returns the text.
 */
#include "hasher.h"

#include "error.h"
#include "text.h"

#include <vector>

namespace qvx {

// The failure texts are fixed technical names, the same in both languages.
Hasher::Hasher(const std::u16string& name) {
    int e = os::open_hash_algorithm(wide_to_utf8(name).c_str(), &algorithm_, &digest_length_);
    if (e == 0) e = os::create_hash(algorithm_, &hash_);
    // The destructor does not run for an object whose constructor throws, so both handles must be
    // released here.
    if (e != 0) {
        os::destroy_hash(hash_);
        os::close_hash_algorithm(algorithm_);
        hash_ = nullptr;
        algorithm_ = nullptr;
        throw_error(ErrorCode::Failed, u"BCrypt: " + name);
    }
}

Hasher::~Hasher() {
    os::destroy_hash(hash_);
    os::close_hash_algorithm(algorithm_);
}

void Hasher::hash_data(const void* bytes, size_t length) {
    if (os::hash_data(hash_, bytes, length) != 0) throw_error(ErrorCode::Failed, u"BCryptHashData");
}

std::u16string Hasher::finish_hex() {
    std::vector<unsigned char> digest(digest_length_);
    if (os::finish_hash(hash_, digest.data(), digest_length_) != 0)
        throw_error(ErrorCode::Failed, u"BCryptFinishHash");
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex;
    hex.reserve(digest.size() * 2);
    for (unsigned char b : digest) {
        // The high half of the byte comes first: 0xA7 gives "a7".
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 0x0F]);
    }
    return hex;
}

}  // namespace qvx
