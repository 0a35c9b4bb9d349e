/*
 * Writes a fixed folder tree, has xorriso make a bootable image of it, and reads an opened project
 * back in forms that are easy to compare. make_project_image builds the tree itself before making
 * the image. project_listing compares structure and sizes without reading file data, while
 * project_contents and node_bytes read whole files into memory.
 */
#include "project_images.h"

#include "iso_fixtures.h"
#include "temp_dir.h"

#include "engine/core/text.h"

#include <algorithm>

namespace qvx::test {

namespace fs = std::filesystem;

void make_project_tree(const fs::path& tree) {
    fs::create_directories(tree / "boot");
    fs::create_directories(tree / "efi");
    fs::create_directories(tree / "docs" / "deep" / "deeper");
    // A folder without children and, below, a file without bytes cover the empty cases.
    fs::create_directories(tree / "empty folder");
    write_file(tree / "boot" / "bios.img", pattern_bytes(5001, 11));
    write_file(tree / "efi" / "efi.img", pattern_bytes(200000, 13));
    write_file(tree / "readme.txt", std::string("project tree\n"));
    write_file(tree / "empty.txt", std::string());
    // The extra 123 bytes leave the last 2048-byte sector partly filled.
    write_file(tree / "docs" / "big.bin", pattern_bytes(9 * 1024 * 1024 + 123, 21));
    write_file(tree / "docs" / "deep" / "deeper" / "leaf.txt", std::string("leaf\n"));
    write_file(tree / "docs" / "Tiếng Việt.txt", std::string("xin chào\n"));
}

const std::vector<std::string>& bios_uefi_options() {
    // The boot paths are relative to the tree and must match the files make_project_tree writes.
    // -eltorito-alt-boot ends the BIOS entry and starts the UEFI one, so -no-emul-boot is given
    // for each. The load size counts 512-byte units: 4 make 2048 bytes.
    static const std::vector<std::string> options = {"-b", "boot/bios.img", "-no-emul-boot", "-boot-load-size", "4",
                                                     "-boot-info-table", "-eltorito-alt-boot", "-e", "efi/efi.img",
                                                     "-no-emul-boot"};
    return options;
}

::testing::AssertionResult make_project_image(const fs::path& tree, const fs::path& iso) {
    make_project_tree(tree);
    std::vector<std::string> args = {"-J", "-R", "-V", "PROJECT"};
    args.insert(args.end(), bios_uefi_options().begin(), bios_uefi_options().end());
    return make_iso_with("xorriso", tree, iso, args);
}

std::unique_ptr<ImageProject> open_project(const fs::path& image) {
    auto project = std::make_unique<ImageProject>();
    Progress progress{};
    project->open_image(u16(image), progress);
    return project;
}

namespace {

void list_folder(const ImageProject& project, int32_t folder, std::vector<std::string>& out) {
    // Goes depth first; a folder is marked by a closing slash and a file by its size, so
    // "leaf.txt" ends in " 5".
    for (int32_t id : project.nodes[folder].children) {
        const ProjectNode& n = project.nodes[id];
        std::string path = wide_to_utf8(project.path_of(id));
        if (n.is_folder) {
            out.push_back(path + "/");
            list_folder(project, id, out);
        } else {
            out.push_back(path + " " + std::to_string(n.size));
        }
    }
}

}  // namespace

std::vector<std::string> project_listing(const ImageProject& project) {
    std::vector<std::string> out;
    // Starts from the children of node 1, the root, so the root itself is not listed.
    list_folder(project, 1, out);
    // Sorted so that two projects compare equal whatever the order of their children.
    std::sort(out.begin(), out.end());
    return out;
}

std::map<std::u16string, std::vector<uint8_t>> project_contents(ImageProject& project) {
    std::map<std::u16string, std::vector<uint8_t>> out;
    for (const ProjectNode& n : project.nodes) {
        // Leaves out the root and the slot before it, and nodes that are no longer alive but still
        // have their place in the list.
        if (n.id < 2 || !n.alive || n.is_folder) continue;
        std::vector<uint8_t> bytes(static_cast<size_t>(n.size));
        project.read_node(n, 0, bytes.data(), bytes.size());
        out[project.path_of(n.id)] = std::move(bytes);
    }
    return out;
}

std::vector<uint8_t> node_bytes(ImageProject& project, const std::u16string& path) {
    int32_t id = project.find_path(path);
    // The failure tells a missing item from an empty file, since both return no bytes.
    if (id <= 0) {
        ADD_FAILURE() << "no item " << wide_to_utf8(path);
        return {};
    }
    const ProjectNode& n = project.node(id);
    std::vector<uint8_t> bytes(static_cast<size_t>(n.size));
    project.read_node(n, 0, bytes.data(), bytes.size());
    return bytes;
}

}  // namespace qvx::test
