// CRC-32 by folding with carry-less multiplication (PCLMULQDQ), after
// Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction" (Intel, 2009), in its bit-reflected form. The constants are
// x^n mod P for the folding distances, bit-reflected and shifted by one.
#include "crc32_paths.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace qvx {

namespace {

// Four lanes of 128 bits fold 512 bits ahead (k1, k2), one lane 128 bits
// ahead (k3, k4); k5 folds the last 64 bits to 32; then a Barrett reduction
// with the polynomial P' and mu.
constexpr uint64_t kK1 = 0x154442bd4ull, kK2 = 0x1c6e41596ull;
constexpr uint64_t kK3 = 0x1751997d0ull, kK4 = 0x0ccaa009eull;
constexpr uint64_t kK5 = 0x163cd6124ull;
constexpr uint64_t kPolyPrime = 0x1db710641ull, kMu = 0x1f7011641ull;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i data) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The CRC register (not inverted) over a whole number of 16-byte blocks,
// at least four of them.
__attribute__((target("pclmul,sse2"))) uint32_t fold_blocks(uint32_t reg, const unsigned char* p, size_t length) {
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    length -= 64;

    const __m128i k12 = _mm_set_epi64x(static_cast<long long>(kK2), static_cast<long long>(kK1));
    while (length >= 64) {
        x0 = fold(x0, k12, load(p));
        x1 = fold(x1, k12, load(p + 16));
        x2 = fold(x2, k12, load(p + 32));
        x3 = fold(x3, k12, load(p + 48));
        p += 64;
        length -= 64;
    }

    const __m128i k34 = _mm_set_epi64x(static_cast<long long>(kK4), static_cast<long long>(kK3));
    __m128i x = fold(x0, k34, x1);
    x = fold(x, k34, x2);
    x = fold(x, k34, x3);
    while (length >= 16) {
        x = fold(x, k34, load(p));
        p += 16;
        length -= 16;
    }

    // 128 bits to 64: the low half times k4 onto the high half (this also
    // appends the 32 zero bits the CRC's definition asks for).
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k34, 0x10));
    // 64 bits to 32 with k5.
    const __m128i k5 = _mm_set_epi64x(0, static_cast<long long>(kK5));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00));
    // Barrett reduction to the 32-bit remainder.
    const __m128i poly_mu = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPolyPrime));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly_mu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly_mu, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

}  // namespace

bool crc32_clmul_supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

uint32_t crc32_update_clmul(uint32_t previous, const void* bytes, size_t length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    size_t blocks = length & ~size_t{15};
    if (blocks < 64) return crc32_update_tables(previous, bytes, length);
    uint32_t reg = fold_blocks(~previous, p, blocks);
    return crc32_update_tables(~reg, p + blocks, length - blocks);
}

}  // namespace qvx

#else

namespace qvx {

bool crc32_clmul_supported() { return false; }

uint32_t crc32_update_clmul(uint32_t previous, const void* bytes, size_t length) {
    return crc32_update_tables(previous, bytes, length);
}

}  // namespace qvx

#endif
