// Prints the checksum report of one file, as bench/checksum times it.
#include "engine/core/checksum_report.h"
#include "engine/core/error.h"
#include "engine/core/text.h"

#include <cstdio>

// The whole report is built in memory before it is printed, so an engine error gives exit code 1
// and no partial report.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvx_checksum FILE\n");
        return 2;
    }
    try {
        qvx::Progress progress{};
        std::u16string report = qvx::checksum_report(qvx::native_to_path(argv[1]), progress);
        // fputs adds no line break of its own, unlike puts.
        std::fputs(qvx::wide_to_utf8(report).c_str(), stdout);
        return 0;
    } catch (const qvx::Error& e) {
        std::fprintf(stderr, "error %d: %s\n", e.code, qvx::wide_to_utf8(e.message).c_str());
        return 1;
    }
}
