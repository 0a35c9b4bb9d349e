// The benchmark driver of bench/burn, on the simulated drive of the tests.
//   burn_bench media <image>   burns the image to a BD-R in a drive modelled
//                              as 16x BD with a 4 MiB buffer, read through a
//                              source that stalls 50 ms every 64 MiB; prints
//                              "seconds <wall> ideal <bytes / rate>
//                              empty <buffer-empty events after the first second>"
//   burn_bench cat <image>     burns and verifies the image on a drive that
//                              takes no time of its own; prints "seconds <wall>"
#include "bench/driver_main.h"

#include "engine/core/clock.h"
#include "engine/core/image_source.h"
#include "engine/core/paths.h"
#include "engine/core/progress.h"
#include "engine/core/text.h"
#include "engine/devices/burn_image.h"
#include "tests/support/simulated_drive.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

namespace {

constexpr uint64_t kBdRate = 4495500;  // bytes a second at 1x BD (36 Mbit/s)
constexpr uint64_t kRate = 16 * kBdRate;
constexpr uint32_t kBufferSectors = (4u << 20) / 2048;
constexpr int64_t kStallEvery = int64_t{64} << 20;
constexpr int kStallMs = 50;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 3 ? argv[1] : "";
    if (mode != "media" && mode != "cat") {
        std::fprintf(stderr, "usage: burn_bench media|cat <image>\n");
        return 2;
    }
    return qvx::bench::run_driver([&] {
        namespace test = qvx::test;
        const std::u16string path = qvx::native_to_path(argv[2]);
        std::unique_ptr<qvx::ImageSource> image = qvx::ImageSource::open(path);
        test::SimulatedDrives drives;
        test::SimulatedDrive& drive = drives.add();
        drive.spin_up_ms = 0;
        drive.close_track_ms = drive.close_session_ms = 0;
        const bool media = mode == "media";
        if (media) {
            drive.write_rate = kRate;
            drive.buffer_sectors = kBufferSectors;
            // What the drive holds goes to the disc at the disc's pace.
            drive.flush_ms = static_cast<uint32_t>(uint64_t{kBufferSectors} * 2048 * 1000 / kRate);
        } else {
            // Sectors go straight onto a disc whose memory is taken before
            // the clock starts.
            drive.write_rate = 0;
            drive.buffer_sectors = 0;
            drive.flush_ms = 0;
        }
        test::SimDisc disc = test::blank_disc(test::profile::kBdR);
        if (!media) disc.content.reserve(static_cast<uint32_t>(image->sector_count));
        drive.set_disc(std::move(disc));

        qvx::ImageSource& opened = *image;
        int64_t next_stall = kStallEvery;
        qvx::BurnSource source;
        source.name = qvx::path_file_name(path);
        source.sectors = opened.sector_count;
        source.read = [&](int64_t offset, unsigned char* buffer, size_t length) {
            if (media && offset + static_cast<int64_t>(length) > next_stall) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
                next_stall += kStallEvery;
            }
            opened.read_at(offset, buffer, length);
        };
        qvx::Progress progress{};
        const QvxBurnOptions options{0, media ? 0 : 1, 0, 1};
        const auto start = std::chrono::steady_clock::now();
        const uint64_t start_tick = qvx::tick_ms();
        qvx::burn_source(u"/dev/sr0", source, options, progress);
        const double wall = seconds_since(start);
        if (!media) {
            std::printf("seconds %.4f\n", wall);
            return 0;
        }
        size_t late_empty = 0;
        for (uint64_t tick : drive.buffer_empty_ticks) late_empty += tick > start_tick + 1000;
        const double ideal = static_cast<double>(source.sectors) * 2048 / static_cast<double>(kRate);
        std::printf("seconds %.4f ideal %.4f empty %zu\n", wall, ideal, late_empty);
        return 0;
    });
}
