/*
 * Builds ISO images by running outside tools on a tree whose times are fixed first, and turns what
 * the engine or those tools find in an image into lists a test can compare. The sparse variant
 * runs the same build against a FIFO while a second thread copies the stream to the real file. A
 * tool that fails during a build comes back as an assertion failure with its output, while the
 * listing functions record the failure and still return what they could parse.
 */
#include "iso_fixtures.h"

#include "peer_tools.h"
#include "temp_dir.h"

#include "engine/core/image_source.h"
#include "engine/core/text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx::test {

namespace fs = std::filesystem;

namespace {

// Keeps a line only when the prefix is at its very start, since rfind with position 0 cannot match
// further on. Other messages in a tool's output drop out this way.
std::vector<std::string> sorted_lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Depth first, each folder before its children. The root's own name is not added, so with an empty
// prefix a child docs gives "/docs" and its file "/docs/notes.bin".
void collect(const FsNode& folder, const std::string& prefix, std::vector<std::string>& out) {
    for (const FsNode& child : folder.children) {
        std::string path = prefix + "/" + wide_to_utf8(child.name);
        out.push_back(path);
        if (child.is_folder) collect(child, path, out);
    }
}

}  // namespace

void set_fixture_times(const fs::path& folder) {
    const auto time = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kFixtureUnixTime)));
    for (const auto& item : fs::recursive_directory_iterator(folder)) fs::last_write_time(item.path(), time);
    // The iterator does not yield the starting folder itself.
    fs::last_write_time(folder, time);
}

::testing::AssertionResult make_iso_with(const std::string& tool, const fs::path& tree, const fs::path& iso,
                                         const std::vector<std::string>& args) {
    set_fixture_times(tree);
    std::vector<std::string> all;
    if (tool == "xorriso") all = {"-as", "mkisofs"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"-quiet", "-o", iso.string(), tree.string()});
    ToolRun run = run_tool(tool, all);
    if (run.exit_code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << tool << " failed with exit code " << run.exit_code << ":\n" << run.output;
}

namespace {

// Copies the FIFO to the file, seeking over every all-zero piece.
bool copy_sparse(const fs::path& fifo, const fs::path& out_path) {
    const int in = open(fifo.c_str(), O_RDONLY);
    if (in < 0) return false;
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = out >= 0;
    constexpr size_t kPiece = 1 << 20;
    std::vector<char> buffer(kPiece), zeros(kPiece, 0);
    off_t total = 0;
    while (ok) {
        size_t filled = 0;
        // A read from a FIFO often returns less than asked, so a piece is filled up before the
        // zero test; only the last one is normally short.
        while (filled < kPiece) {
            const ssize_t n = read(in, buffer.data() + filled, kPiece - filled);
            if (n <= 0) break;
            filled += static_cast<size_t>(n);
        }
        if (filled == 0) break;
        if (std::memcmp(buffer.data(), zeros.data(), filled) != 0) {
            ok = pwrite(out, buffer.data(), filled, total) == static_cast<ssize_t>(filled);
        }
        // Skipped pieces count too, so the next pwrite lands at its true offset: after an all-zero
        // first piece, the second goes to 1048576.
        total += static_cast<off_t>(filled);
    }
    // Sets the full length, which matters when the image ends in zeros that were not written.
    ok = ok && ftruncate(out, total) == 0;
    if (out >= 0) close(out);
    close(in);
    return ok;
}

}  // namespace

::testing::AssertionResult make_sparse_iso_with(const std::string& tool, const fs::path& tree, const fs::path& iso,
                                                const std::vector<std::string>& args) {
    const fs::path fifo = iso.string() + ".fifo";
    if (mkfifo(fifo.c_str(), 0600) != 0) return ::testing::AssertionFailure() << "mkfifo failed";
    bool copied = false;
    // Started before the tool, because opening a FIFO for writing blocks until a reader has it
    // open. The copied flag is read only after the join.
    std::thread reader([&] { copied = copy_sparse(fifo, iso); });
    ::testing::AssertionResult made = make_iso_with(tool, tree, fifo, args);
    // A tool that failed before it opened the FIFO leaves the reader waiting.
    const int unblock = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    reader.join();
    fs::remove(fifo);
    // The tool's failure goes first, as the reader may have copied an empty stream and still
    // report success.
    if (!made) return made;
    if (!copied) return ::testing::AssertionFailure() << "copying the image out of the FIFO failed";
    return ::testing::AssertionSuccess();
}

ImageFsInfo read_fs(const fs::path& image) {
    std::unique_ptr<ImageSource> source = ImageSource::open(u16(image));
    Progress progress{};
    return read_image_fs(*source, progress);
}

std::vector<std::string> fs_paths(const FsNode& root) {
    std::vector<std::string> paths;
    collect(root, "", paths);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Splits "/docs/notes.bin" into "", "docs" and "notes.bin" and skips empty parts, so "/" gives the
// root. Names must match exactly, case included. The result points into the given tree and lasts
// no longer than it.
const FsNode* fs_find(const FsNode& root, const std::string& path) {
    const FsNode* at = &root;
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty()) continue;
        const std::u16string name = utf8_to_wide(part);
        auto it = std::find_if(at->children.begin(), at->children.end(),
                               [&](const FsNode& child) { return child.name == name; });
        if (it == at->children.end()) return nullptr;
        at = &*it;
    }
    return at;
}

std::vector<std::string> isoinfo_paths(const fs::path& iso, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-f", "-i", iso.string()};
    args.insert(args.begin(), options.begin(), options.end());
    ToolRun run = run_tool("isoinfo", args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return sorted_lines(run.output, "/");
}

std::vector<std::string> xorriso_paths(const fs::path& iso) {
    ToolRun run = run_tool("xorriso", {"-indev", iso.string(), "-find", "/"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> paths;
    for (const std::string& line : sorted_lines(run.output, "'/")) {
        if (line.size() < 3 || line == "'/'") continue;
        paths.push_back(line.substr(1, line.size() - 2));
    }
    // Sorted again because the closing quote took part in the first sort: "'/a b'" comes before
    // "'/a'", but "/a" comes before "/a b".
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> xorriso_boot_lines(const fs::path& iso) {
    ToolRun run = run_tool("xorriso", {"-indev", iso.string(), "-report_el_torito", "plain"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> lines;
    for (const std::string& line : sorted_lines(run.output, "El Torito boot img :")) {
        if (line.find("Pltf") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace qvx::test
