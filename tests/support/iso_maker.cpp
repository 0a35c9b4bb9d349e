/*
 * Writes a small file tree and runs outside tools to make ISO and UDF images, turning a non-zero
 * exit code into an assertion failure that carries the tool's output. The sample images chain
 * these steps in a temporary folder and keep the results in memory.
 */
#include "iso_maker.h"

#include "peer_tools.h"
#include "temp_dir.h"

namespace qvx::test {

namespace {

::testing::AssertionResult tool_result(const std::string& tool, const ToolRun& run) {
    if (run.exit_code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << tool << " failed with exit code " << run.exit_code << ":\n" << run.output;
}

}  // namespace

void make_sample_tree(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "docs" / "deep");
    write_file(folder / "readme.txt", std::string("A small tree for image fixtures.\n"));
    write_file(folder / "docs" / "notes.bin", pattern_bytes(5000, 2));
    // 307217 bytes fill 150 sectors of 2048 bytes and put 17 more in a 151st, so the last sector
    // is partly used.
    write_file(folder / "docs" / "deep" / "large.bin", pattern_bytes(300 * 1024 + 17, 3));
    write_file(folder / "empty.dat", std::vector<uint8_t>());
}

::testing::AssertionResult make_plain_iso(const std::filesystem::path& tree, const std::filesystem::path& iso,
                                          IsoTool tool, const std::vector<std::string>& extra_args) {
    std::vector<std::string> args;
    std::string name = tool == IsoTool::Xorriso ? "xorriso" : "genisoimage";
    if (tool == IsoTool::Xorriso) args = {"-as", "mkisofs"};
    args.insert(args.end(), {"-quiet", "-o", iso.string(), "-V", "QVX_TEST", "-J", "-R"});
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    args.push_back(tree.string());
    return tool_result(name, run_tool(name, args));
}

::testing::AssertionResult make_udf_image(const std::filesystem::path& image, uint32_t blocks,
                                          const std::string& label) {
    // mkudffs is told to create the file itself, so an earlier image is removed first. An error
    // here is left for mkudffs to run into.
    std::error_code ignored;
    std::filesystem::remove(image, ignored);
    return tool_result("mkudffs", run_tool("mkudffs", {"--new-file", "--blocksize=2048", "--media-type=hd",
                                                       "--label=" + label, image.string(), std::to_string(blocks)}));
}

// The static is built on the first call and shared afterwards, so a tool failure is recorded only
// in the test that called first. EXPECT_TRUE does not stop the build, and the reads follow even
// then.
const SampleImages& sample_images() {
    static const SampleImages images = [] {
        TempDir dir;
        make_sample_tree(dir / "tree");
        SampleImages made;
        EXPECT_TRUE(make_plain_iso(dir / "tree", dir / "x.iso"));
        EXPECT_TRUE(make_plain_iso(dir / "tree", dir / "g.iso", IsoTool::Genisoimage));
        EXPECT_TRUE(make_udf_image(dir / "u.img", 512));
        made.iso = read_file(dir / "x.iso");
        made.genisoimage = read_file(dir / "g.iso");
        made.udf = read_file(dir / "u.img");
        return made;
    }();
    return images;
}

}  // namespace qvx::test
