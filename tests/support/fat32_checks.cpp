/*
 * Formats image files with the engine's FAT32 code and checks the result with outside tools, so
 * the engine isn't judged by its own reading. A recording sink can stand between the formatter and
 * the real sink to log writes and make a chosen one fail. The tool helpers work on the image file
 * directly, without mounting it.
 */
#include "fat32_checks.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/progress.h"
#include "engine/devices/fat32_format.h"
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qvx::test {

namespace {

// Logs the write, then either fails or passes it on. fail_at counts from 0, so 2 makes the third
// write throw; that write is in the log, but its data never reaches the inner sink.
void record_write(void* context, int64_t offset, const unsigned char* data, size_t count, const char16_t* text) {
    auto* self = static_cast<RecordingSink*>(context);
    // Tests the buffer's address in memory, not the offset on the disk.
    const bool aligned = reinterpret_cast<uintptr_t>(data) % 4096 == 0;
    self->writes.push_back({offset, count, aligned, text});
    if (static_cast<int>(self->writes.size()) - 1 == self->fail_at) throw_win32(text, EIO);
    self->inner.write(self->inner.context, offset, data, count, text);
}

}  // namespace

Fat32Sink RecordingSink::sink() {
    Fat32Sink s;
    // The sink points back at this object, which must therefore outlive it and stay where it is.
    // The origin is copied now, so inner must be set first.
    s.context = this;
    s.origin = inner.origin;
    s.write = &record_write;
    return s;
}

Fat32Plan format_sparse_fat32(const std::filesystem::path& image, int64_t size, uint32_t bytes_per_sector,
                              const std::u16string& label) {
    const Fat32Plan plan = plan_fat32(size, bytes_per_sector, label);
    DiskFile file = DiskFile::create(u16(image));
    // The file has its full size before the format begins. The plan goes back to the caller, who
    // can compare the image with it.
    file.set_size(size);
    Progress progress{};
    format_fat32(disk_file_sink(file), 0, plan, progress);
    return plan;
}

::testing::AssertionResult fsck_fat_clean(const std::filesystem::path& image) {
    ToolRun run = run_tool("fsck.fat", {"-n", "-v", image.string()});
    // With -n a finding ends the report with this line, whatever the code.
    const bool quiet = run.output.find("Leaving filesystem unchanged") == std::string::npos;
    // Either sign of a finding fails the check, and the tool's whole report goes into the message.
    if (run.exit_code == 0 && quiet) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "fsck.fat exit " << run.exit_code << ":\n" << run.output;
}

ToolRun run_mtools(const std::string& tool, const std::filesystem::path& image, const std::vector<std::string>& args) {
    // Turns off mtools' own sanity checks of the file system. The setting stays in the environment
    // for later tools the test process starts.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::vector<std::string> all{"-i", image.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool(tool, all);
}

std::string mlabel_of(const std::filesystem::path& image) {
    ToolRun run = run_mtools("mlabel", image, {"-s", "::"});
    // "::" means the image given with -i, and -s shows the label without changing it.
    std::string text = run.output;
    const std::string prefix = " Volume label is ";
    const size_t at = text.find(prefix);
    // A failure comes back as text in angle brackets, so a comparison with the expected label
    // fails and shows what the tool said.
    if (run.exit_code != 0 || at == std::string::npos) return "<mlabel: " + text + ">";
    text = text.substr(at + prefix.size());
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

bool has_fat32_boot_sector(const std::filesystem::path& image) {
    std::ifstream in(image, std::ios::binary);
    char sector[512] = {};
    in.read(sector, sizeof sector);
    // A file shorter than 512 bytes leaves the stream in a failed state, so the result is false.
    return in && static_cast<unsigned char>(sector[510]) == 0x55 && static_cast<unsigned char>(sector[511]) == 0xAA &&
           std::memcmp(sector + 82, "FAT32", 5) == 0;
}

}  // namespace qvx::test
