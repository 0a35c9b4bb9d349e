// Our BIOS boot program: its placement into sector 0, and a real BIOS
// (SeaBIOS in QEMU) starting it from a disk whose table we wrote.
#include "engine/devices/boot_code.h"
#include "engine/devices/partition_table.h"

#include "tests/support/catch_error.h"
#include "tests/support/peer_tools.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>

namespace qvx {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;

TableBytes mbr_table(uint32_t sector_size) {
    TableRequest r;
    r.scheme = PartitionScheme::Mbr;
    r.disk_size = 64 * kMiB;
    r.sector_size = sector_size;
    r.partition = plan_partition(r.disk_size, sector_size, r.scheme);
    r.ids = new_table_ids();
    return build_partition_table(r);
}

TEST(BootCode, FitsAndLeavesTheTableAlone) {
    ASSERT_GT(kBootProgramSize, 0u);
    ASSERT_LE(kBootProgramSize, 440u);
    for (uint32_t sector_size : {512u, 4096u}) {
        TableBytes t = mbr_table(sector_size);
        std::vector<uint8_t> sector = t.head;
        std::memset(sector.data(), 0xCC, 440);  // whatever an earlier owner left
        place_boot_program(sector.data(), sector.size(), t.head.data());
        EXPECT_EQ(std::memcmp(sector.data(), kBootProgram, kBootProgramSize), 0);
        for (size_t i = kBootProgramSize; i < 440; ++i) ASSERT_EQ(sector[i], 0) << i;
        EXPECT_EQ(std::memcmp(sector.data() + 440, t.head.data() + 440, sector.size() - 440), 0);
    }
}

TEST(BootCode, RefusesATableThatChanged) {
    TableBytes t = mbr_table(512);
    for (size_t at : {440u, 446u, 461u, 500u, 511u}) {
        std::vector<uint8_t> sector = t.head;
        sector[at] ^= 0x40;
        std::vector<uint8_t> before = sector;
        Error e = test::catch_error([&] { place_boot_program(sector.data(), sector.size(), t.head.data()); });
        EXPECT_EQ(e.code, -5) << at;
        EXPECT_EQ(sector, before) << at;
    }
}

// A partition boot sector for the test: it passes (port F4 gets 21h, QEMU
// exits with 67) only when started with DL = 80h and DS:SI at the first
// entry of the moved table (0000:07BE), else it writes 22h (exit 69).
const uint8_t kProbeSector[] = {
    0x80, 0xFA, 0x80,        // cmp dl, 80h
    0x75, 0x0F,              // jne fail
    0x81, 0xFE, 0xBE, 0x07,  // cmp si, 07BEh
    0x75, 0x09,              // jne fail
    0xB0, 0x21,              // mov al, 21h
    0xE6, 0xF4,              // out F4h, al
    0xF4, 0xEB, 0xFD,        // hlt; jmp $-1
    0x90, 0x90,
    0xB0, 0x22,              // fail: mov al, 22h
    0xE6, 0xF4,              // out F4h, al
    0xF4, 0xEB, 0xFD,        // hlt; jmp $-1
};

struct BootRun {
    int exit_code = -1;
    bool timed_out = false;
    std::string output;
};

// Boots the image in QEMU with nothing but the disk and the exit port.
BootRun boot(const std::filesystem::path& image, uint32_t timeout_ms) {
    test::ToolRun run = test::run_tool(
        "qemu-system-i386", {"-nodefaults", "-display", "none", "-no-reboot", "-m", "16", "-drive",
                             "file=" + image.string() + ",format=raw,if=ide", "-device",
                             "isa-debug-exit,iobase=0xf4,iosize=0x04"},
        timeout_ms);
    return {run.exit_code, run.timed_out, run.output};
}

std::filesystem::path disk_with(const test::TempDir& tmp, const std::string& name,
                                const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> disk(4 * kMiB, 0);
    TableBytes t = mbr_table(512);
    std::memcpy(disk.data(), t.head.data(), 512);
    place_boot_program(disk.data(), 512, t.head.data());
    uint8_t* probe = disk.data() + kMiB;
    std::memcpy(probe, kProbeSector, sizeof kProbeSector);
    probe[510] = 0x55;
    probe[511] = 0xAA;
    change(disk);
    std::filesystem::path file = tmp / name;
    test::write_file(file, disk);
    return file;
}

TEST(BootCode, StartsTheActivePartitionUnderABios) {
    QVX_REQUIRE_TOOL("qemu-system-i386");
    test::TempDir tmp;
    auto good = disk_with(tmp, "good.img", [](std::vector<uint8_t>&) {});
    BootRun run = boot(good, 60000);
    EXPECT_FALSE(run.timed_out) << run.output;
    EXPECT_EQ(run.exit_code, (0x21 << 1) | 1) << run.output;
}

// Each of these must stop in our program with its message: the probe is
// never started, so QEMU runs until it is stopped.
TEST(BootCode, StopsOnTablesAndSectorsItCannotStart) {
    QVX_REQUIRE_TOOL("qemu-system-i386");
    test::TempDir tmp;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"no active entry", [](std::vector<uint8_t>& d) { d[446] = 0x00; }},
        {"two active entries",
         [](std::vector<uint8_t>& d) { std::memcpy(d.data() + 462, d.data() + 446, 16); }},
        {"a status byte that is neither 00 nor 80", [](std::vector<uint8_t>& d) { d[462] = 0x01; }},
        {"no 55 AA on the partition's first sector", [](std::vector<uint8_t>& d) { d[kMiB + 511] = 0; }},
    };
    std::vector<std::future<BootRun>> runs;
    int n = 0;
    for (const Case& c : cases) {
        auto file = disk_with(tmp, "case" + std::to_string(n++) + ".img", c.change);
        runs.push_back(std::async(std::launch::async, [file] { return boot(file, 4000); }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        BootRun run = runs[i].get();
        EXPECT_TRUE(run.timed_out) << cases[i].name << ": exit " << run.exit_code << "\n" << run.output;
    }
}

}  // namespace
}  // namespace qvx
