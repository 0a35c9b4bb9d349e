// Images made by the peer tools for the open, save, export and extract
// tests, and projects opened from them.
#pragma once

#include "engine/core/image_project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qvx::test {

// A tree with nested folders, an empty file, a file of several 4 MiB
// pieces, names outside ASCII, a BIOS boot image (boot/bios.img, 5001
// bytes) and a UEFI one (efi/efi.img, 200,000 bytes).
void make_project_tree(const std::filesystem::path& tree);

// The xorriso options that give the tree's two images a BIOS and a UEFI
// boot entry, the BIOS one with a boot info table.
const std::vector<std::string>& bios_uefi_options();

// make_project_tree, then xorriso with Joliet, Rock Ridge and the two
// boot entries.
::testing::AssertionResult make_project_image(const std::filesystem::path& tree, const std::filesystem::path& iso);

// A project opened from the image with a progress that reports nowhere.
std::unique_ptr<ImageProject> open_project(const std::filesystem::path& image);

// "\docs\notes.txt 12" for every live item below the root (folders as
// "\docs/"), sorted: the tree as a save must keep it.
std::vector<std::string> project_listing(const ImageProject& project);

// Every live file below the root by its path inside the image, with its
// bytes read through the project.
std::map<std::u16string, std::vector<uint8_t>> project_contents(ImageProject& project);

// The bytes of a file item, read through the project.
std::vector<uint8_t> node_bytes(ImageProject& project, const std::u16string& path);

}  // namespace qvx::test
