/*
 * Puts an image through the structural checker, the UDF tag walk when UDF is expected, and then
 * whichever outside readers are installed. The image checks report with non-fatal gtest
 * expectations, so one run shows what all the readers say. The caller's expected kinds decide
 * which listings are searched for the given paths. Extraction with 7z is a separate route: it
 * unpacks into a scratch folder and hands that to a recursive folder comparison.
 */
#include "image_checks.h"

#include "iso_checker.h"
#include "peer_tools.h"
#include "temp_dir.h"
#include "udf_tag_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace qvx::test {

namespace fs = std::filesystem;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 7z says what it could not read in lines like "ERROR: ...", "Headers Error"
// or "Warnings: ..." and still exits with 0 for some of them.
void expect_7z_clean(const ToolRun& run, const std::string& what) {
    EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.output;
    // The search is case-sensitive, hence both spellings of some words. It runs even after a wrong
    // exit code, so the log names every word found.
    for (const char* word : {"ERROR", "Error", "Warning", "WARNING", "Unexpected", "Unsupported", "Can not open"})
        EXPECT_FALSE(has(run.output, word)) << what << " says '" << word << "':\n" << run.output;
}

void check_with_isoinfo(const std::string& image, const ImageKinds& kinds, const std::vector<std::string>& paths) {
    ToolRun d = run_tool("isoinfo", {"-d", "-i", image});
    EXPECT_EQ(d.exit_code, 0) << d.output;
    EXPECT_TRUE(has(d.output, kinds.joliet ? "Joliet with UCS level 3 found" : "NO Joliet present")) << d.output;
    // Compared with the expectation rather than simply required, so a boot record that should not
    // be there fails too.
    EXPECT_EQ(has(d.output, "El Torito VD version 1 found"), kinds.boot) << d.output;
    ToolRun l = run_tool("isoinfo", {"-l", "-i", image});
    EXPECT_EQ(l.exit_code, 0) << l.output;
    if (!kinds.joliet) return;
    ToolRun j = run_tool("isoinfo", {"-l", "-J", "-i", image});
    EXPECT_EQ(j.exit_code, 0) << j.output;
    // isoinfo shows Joliet names in an 8-bit character set.
    for (const std::string& path : paths) {
        const std::string name = path.substr(path.rfind('/') + 1);
        // A name with a byte of 0x80 or more is passed over: its UTF-8 bytes would not appear as
        // such in that listing.
        if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            EXPECT_TRUE(has(j.output, name)) << name << "\n" << j.output;
        }
    }
}

void check_with_xorriso(const std::string& image, const ImageKinds& kinds, const std::vector<std::string>& paths) {
    // These options keep xorriso going past problems and ask for exit code 0, so the output text
    // has to be searched for severities as well.
    ToolRun find = run_tool("xorriso", {"-abort_on", "NEVER", "-return_with", "SORRY", "0", "-indev", image, "-find",
                                        "/"});
    EXPECT_EQ(find.exit_code, 0) << find.output;
    EXPECT_FALSE(has(find.output, "FAILURE") || has(find.output, "SORRY")) << find.output;
    if (kinds.joliet) {
        // The quotes pin both ends of the path: '/a' in quotes is not satisfied by a listing that
        // holds only '/a/b'.
        for (const std::string& path : paths) EXPECT_TRUE(has(find.output, "'" + path + "'")) << path << "\n" << find.output;
    }
    ToolRun boot = run_tool("xorriso", {"-abort_on", "NEVER", "-return_with", "SORRY", "0", "-indev", image,
                                        "-report_el_torito", "plain"});
    EXPECT_EQ(boot.exit_code, 0) << boot.output;
    EXPECT_EQ(has(boot.output, "El Torito boot img"), kinds.boot) << boot.output;
}

void check_with_7z(const std::string& image, const ImageKinds& kinds, const std::vector<std::string>& paths) {
    ToolRun iso = run_tool("7z", {"l", "-tiso", "-slt", image});
    expect_7z_clean(iso, "7z l -tiso");
    if (kinds.joliet) {
        // 7z lists paths without the leading slash, so each path must begin with one. The line
        // break stops "Path = a" from matching "Path = a.txt".
        for (const std::string& path : paths) EXPECT_TRUE(has(iso.output, "Path = " + path.substr(1) + "\n")) << path;
    }
    if (!kinds.udf) return;
    ToolRun udf = run_tool("7z", {"l", "-tudf", "-slt", image});
    if (kinds.file_data) {
        expect_7z_clean(udf, "7z l -tudf");
    } else {
        EXPECT_TRUE(has(udf.output, "Type = Udf")) << udf.output;
        EXPECT_TRUE(has(udf.output, "Version = 1.02")) << udf.output;
    }
    for (const std::string& path : paths) EXPECT_TRUE(has(udf.output, "Path = " + path.substr(1) + "\n")) << path;
}

void check_with_udfinfo(const std::string& image) {
    ToolRun info = run_tool("udfinfo", {image});
    EXPECT_EQ(info.exit_code, 0) << info.output;
    std::istringstream lines(info.output);
    for (std::string line; std::getline(lines, line);) {
        // Cutting the first letter matches both "Error" and "error", "Warning" and "warning".
        // Lines that start with the tool's own name are its messages, not volume facts.
        EXPECT_FALSE(line.starts_with("udfinfo:") || has(line, "rror") || has(line, "arning")) << line;
    }
    EXPECT_TRUE(has(info.output, "udfrev=1.02")) << info.output;
}

}  // namespace

// The boot expectation is tested only by isoinfo and xorriso, so without those tools it goes
// unchecked. With udf false the tag walk, the UDF listing and udfinfo are all skipped; a UDF
// volume that is present anyway is not reported here.
void expect_sound_image(const fs::path& image, const ImageKinds& kinds, const std::vector<std::string>& paths) {
    SCOPED_TRACE(image.string());
    IsoReport report = check_iso_image(image);
    EXPECT_TRUE(report.problems.empty()) << problems_text(report);
    EXPECT_EQ(report.joliet.present, kinds.joliet);
    if (kinds.udf) {
        UdfWalk walk = walk_udf_tags(image);
        EXPECT_TRUE(walk.problems.empty()) << problems_text(walk);
        for (const std::string& path : paths) {
            bool found = false;
            for (const UdfWalkEntry& e : walk.entries) found = found || e.path == path;
            EXPECT_TRUE(found) << "not in the UDF tree: " << path;
        }
    }
    const std::string name = image.string();
    if (find_tool("isoinfo")) check_with_isoinfo(name, kinds, paths);
    if (find_tool("xorriso")) check_with_xorriso(name, kinds, paths);
    if (find_tool("7z")) check_with_7z(name, kinds, paths);
    if (kinds.udf && find_tool("udfinfo")) check_with_udfinfo(name);
}

void expect_same_folders(const fs::path& expected, const fs::path& actual) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(expected)) {
        const std::string name = entry.path().filename().string();
        names.insert(name);
        const fs::path other = actual / name;
        // Fatal, because the size and content reads below need an existing entry of the same kind.
        // It leaves only this level of the recursion; the calling level carries on with its next
        // entry.
        ASSERT_TRUE(fs::exists(other)) << "missing: " << other;
        ASSERT_EQ(fs::is_directory(other), entry.is_directory()) << other;
        if (entry.is_directory()) {
            expect_same_folders(entry.path(), other);
        } else {
            EXPECT_EQ(fs::file_size(other), entry.file_size()) << other;
            // Compared inside EXPECT_TRUE so that a mismatch does not print both files' contents.
            EXPECT_TRUE(read_file(other) == read_file(entry.path())) << "bytes differ: " << other;
        }
    }
    // The first loop finds what is missing or different; this one finds names that exist only on
    // the actual side.
    for (const auto& entry : fs::directory_iterator(actual))
        EXPECT_TRUE(names.count(entry.path().filename().string())) << "extra: " << entry.path();
}

void expect_7z_extracts(const fs::path& image, const std::string& type, const fs::path& folder,
                        const fs::path& scratch) {
    if (!find_tool("7z")) return;
    // Files left from an earlier run would count as extra entries. Whatever the caller has in
    // scratch is deleted.
    fs::remove_all(scratch);
    ToolRun x = run_tool("7z", {"x", "-y", "-t" + type, "-o" + scratch.string(), image.string()});
    expect_7z_clean(x, "7z x -t" + type);
    expect_same_folders(folder, scratch);
}

}  // namespace qvx::test
