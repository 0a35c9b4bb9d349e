/*
 * Writes small trees to disk and turns a folder into a project. WriteTree usually comes first, and
 * ProjectFromTree then hands each top-level entry of the folder to the engine.
 */
#include "tests/support/app/project_files.h"

#include "tests/support/app/qt_path.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <vector>

namespace qvx::test {

// For "a.txt" the parent is the folder itself, so that is made too. An empty map makes nothing,
// not even the folder.
void WriteTree(const std::filesystem::path& folder, const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : files) {
        const std::filesystem::path path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        write_file(path, bytes);
    }
}

Quorvantilexis::Core::IsoProject ProjectFromTree(const std::filesystem::path& folder) {
    using Quorvantilexis::Core::IsoCore;
    using Quorvantilexis::Core::IsoProject;
    using Quorvantilexis::Core::Native;
    IsoProject project = IsoProject::CreateNew();
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry.path());
    // directory_iterator gives no fixed order; sorting makes the entries go in alike on every run
    // and machine.
    std::sort(entries.begin(), entries.end());
    for (const std::filesystem::path& entry : entries) {
        const QString path = ToQ(entry);
        // The 1 is the id of the root folder. Check is applied to each add, so a result is not
        // dropped silently.
        IsoCore::Check(qvx_project_add_path(project.Handle(), 1, Native::Text(path), 0));
    }
    return project;
}

}  // namespace qvx::test
