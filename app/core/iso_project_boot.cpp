// The project's El Torito boot entries.
#include "iso_project.h"

namespace Quorvantilexis::Core {

// The count is read first, then each record by position, and a failed call ends the read with no
// partial list. Index is the loop position, not a field of the engine's record; RemoveBoot and
// ExtractBoot take that same number, so BootDialog reads the list again after a removal.
std::vector<IsoProject::Boot> IsoProject::BootEntries() const {
    const int32_t count = IsoCore::Check(qvx_project_boot_count(handle_));
    std::vector<Boot> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        // Zeroed on each pass, so nothing of the previous entry can remain in this one.
        Native::BootInfo record{};
        IsoCore::Check(qvx_project_boot_entry(handle_, index, &record));
        Boot boot;
        boot.Index = index;
        boot.Platform = record.platform;
        boot.Emulation = record.emulation;
        boot.LoadSectors = record.loadSectors;
        boot.PatchBootInfoTable = record.patchBootInfoTable != 0;
        boot.NodeId = record.nodeId;
        boot.Size = record.size;
        boot.Source = Native::Field(record.source);
        entries.push_back(std::move(boot));
    }
    return entries;
}

void IsoProject::SetBoot(int32_t platform, const std::optional<QString>& diskPath, int32_t nodeId, int32_t emulation,
                         int32_t loadSectors, bool patchBootInfoTable) {
    // The flag crosses the C interface as 1 or 0; BootEntries turns it back with its test against
    // 0.
    IsoCore::Check(qvx_project_set_boot(handle_, platform, Native::Text(diskPath), nodeId, emulation, loadSectors,
                                        patchBootInfoTable ? 1 : 0));
}

void IsoProject::RemoveBoot(int32_t index) { IsoCore::Check(qvx_project_remove_boot(handle_, index)); }

void IsoProject::ExtractBoot(int32_t index, const QString& path) const {
    IsoCore::Check(qvx_project_extract_boot(handle_, index, Native::Text(path)));
}

}  // namespace Quorvantilexis::Core
