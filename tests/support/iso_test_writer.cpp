/*
 * Drives the engine's image writer in its needed order: prepare, lay out, then write, since
 * writing uses the sector numbers that the layout fills in. With holes asked for, only the
 * structures go through the writer and the data areas are stepped over.
 */
#include "iso_test_writer.h"

#include "engine/core/disk_file.h"
#include "engine/core/image_project.h"
#include "engine/core/progress.h"
#include "engine/core/sector_writer.h"
#include "temp_dir.h"

namespace qvx::test {

ImageWriter start_writer(ImageProject& project, bool joliet) {
    return prepare_writer(project, joliet ? kFsIso9660 | kFsJoliet : kFsIso9660);
}

void lay_out(ImageWriter& w) { w.layout(); }

ImageWriter write_test_image(ImageProject& project, const std::filesystem::path& image,
                             const TestImageOptions& options) {
    ImageWriter w = start_writer(project, options.joliet);
    lay_out(w);
    DiskFile file = DiskFile::create(u16(image));
    if (!options.holes_for_data) {
        w.write(file, nullptr);
        return w;
    }
    SectorWriter out{&file, nullptr, 0};
    w.write_structures(out);
    for (const WriterNode& n : w.nodes) {
        if (n.is_folder || n.size <= 0) continue;
        out.pad_to(n.data_lba);
        out.lba += sectors_for(n.size);
        // The sector count was moved by hand without writing, so the file position has to follow
        // it.
        file.seek(out.lba * kSectorSize);
    }
    out.pad_to(w.total_sectors);
    // Seeking past the end does not lengthen a file, so a hole at the end needs the size set.
    file.set_size(w.total_sectors * kSectorSize);
    return w;
}

ImageWriter build_test_image(ImageProject& project, const std::filesystem::path& image, int32_t flags,
                             Progress* progress) {
    ImageWriter w = prepare_writer(project, flags);
    w.layout();
    DiskFile file = DiskFile::create(u16(image));
    w.write(file, progress);
    return w;
}

}  // namespace qvx::test
