// Times the engine's CRC-32 against zlib's on one buffer, alternating runs,
// and prints the median of each and their ratio.
#include "engine/core/crc32.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// zlib takes a 32-bit length, so a large buffer goes in pieces.
uint32_t zlib_crc(const unsigned char* p, size_t n) {
    uLong c = crc32(0, nullptr, 0);
    while (n > 0) {
        uInt piece = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
        c = crc32(c, p, piece);
        p += piece;
        n -= piece;
    }
    return static_cast<uint32_t>(c);
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    size_t size = mib << 20;
    std::vector<unsigned char> buffer(size);
    // A fast generator: the data must not be all zeros or repeat in a way a
    // clever path could shortcut.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (size_t k = 0; k < 8 && i + k < size; ++k) buffer[i + k] = static_cast<unsigned char>(x >> (8 * k));
    }

    std::vector<double> ours, theirs;
    for (int r = 0; r < runs; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        uint32_t a = qvx::crc32_update(0, buffer.data(), size);
        auto t1 = std::chrono::steady_clock::now();
        uint32_t b = zlib_crc(buffer.data(), size);
        auto t2 = std::chrono::steady_clock::now();
        if (a != b) {
            std::fprintf(stderr, "CRC mismatch: ours %08x, zlib %08x\n", a, b);
            return 1;
        }
        ours.push_back(std::chrono::duration<double>(t1 - t0).count());
        theirs.push_back(std::chrono::duration<double>(t2 - t1).count());
        std::printf("run %d: ours %.3f s, zlib %.3f s\n", r + 1, ours.back(), theirs.back());
    }
    double o = median(ours), z = median(theirs);
    std::printf("median: ours %.3f s (%.2f GB/s), zlib %.3f s (%.2f GB/s)\n", o, size / o / 1e9, z, size / z / 1e9);
    std::printf("RATIO zlib %.3f\n", o / z);
    return 0;
}
