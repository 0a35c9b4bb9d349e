// Writing a laid-out tree into its volume in one pass over the data area,
// then the FATs, FSInfo and the boot areas.
#include "fat32_tree.h"

#include "fat32_volume.h"

#include "engine/core/error.h"
#include "engine/core/image_project.h"
#include "engine/core/io_buffer.h"
#include "engine/core/progress.h"

#include <algorithm>
#include <cstring>

namespace qvx {

namespace {

// Large enough that the disk sees few, long writes; a multiple of every
// cluster size.
constexpr size_t kStreamBytes = 4194304;

// The data area front to back: folders' entries and files' contents, each
// padded with zeros to its last cluster, gathered into long writes.
class DataStream {
public:
    explicit DataStream(const Fat32Volume& volume) : volume_(volume), buffer_(kStreamBytes) {
        offset_ = volume.plan.cluster_offset(kFat32RootCluster);
    }

    size_t room() const { return buffer_.size() - fill_; }
    unsigned char* tail() { return buffer_.data() + fill_; }

    void commit(size_t count) {
        fill_ += count;
        written_ += count;
        if (fill_ == buffer_.size()) flush();
    }

    void append(const uint8_t* bytes, size_t count) {
        while (count > 0) {
            const size_t n = std::min(count, room());
            std::memcpy(tail(), bytes, n);
            bytes += n;
            count -= n;
            commit(n);
        }
    }

    void pad_to_cluster() {
        const uint64_t cluster = volume_.plan.cluster_bytes();
        size_t left = static_cast<size_t>((cluster - written_ % cluster) % cluster);
        while (left > 0) {
            const size_t n = std::min(left, room());
            std::memset(tail(), 0, n);
            left -= n;
            commit(n);
        }
    }

    void flush() {
        volume_.put(offset_, buffer_.data(), fill_, u"FAT32 data");
        offset_ += static_cast<int64_t>(fill_);
        fill_ = 0;
    }

private:
    const Fat32Volume& volume_;
    IoBuffer buffer_;
    size_t fill_ = 0;
    uint64_t written_ = 0;
    int64_t offset_ = 0;
};

void write_content(DataStream& stream, const ProjectNode& file, ImageProject& project, Progress& progress) {
    for (int64_t done = 0; done < file.size;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(file.size - done, static_cast<int64_t>(stream.room())));
        project.read_node(file, done, stream.tail(), n);
        stream.commit(n);
        done += static_cast<int64_t>(n);
        progress.advance(static_cast<int64_t>(n));
    }
}

}  // namespace

void write_fat32_tree(const Fat32Sink& sink, int64_t partition_offset, const Fat32Plan& plan, const Fat32Tree& tree,
                      ImageProject& project, Progress& progress) {
    const Fat32Volume volume{sink, plan, partition_offset};
    progress.total = tree.file_bytes;
    progress.set_done(0);
    volume.clear_boot_sector();

    DataStream stream(volume);
    std::vector<Fat32Run> runs;
    runs.reserve(tree.items.size());
    for (const Fat32Item& item : tree.items) {
        if (item.run.count > 0) runs.push_back(item.run);
        if (item.is_folder) {
            const std::vector<uint8_t>& entries = tree.directories[item.entries];
            stream.append(entries.data(), entries.size());
        } else {
            const ProjectNode& file = project.node(item.node);
            progress.status(localized(u"Copying ", u"Đang chép ") + project.path_of(item.node));
            // The layout gave the file room for the size it had then.
            if (file.size != item.size) {
                throw_error(ErrorCode::Failed, u"FAT32 writer: the tree changed since it was laid out (internal error).");
            }
            write_content(stream, file, project, progress);
        }
        stream.pad_to_cluster();
    }
    stream.flush();

    volume.write_fat_heads(runs);
    const uint32_t free_clusters = plan.cluster_count - tree.used_clusters;
    const uint32_t next_free = free_clusters > 0 ? kFat32RootCluster + tree.used_clusters : 0xFFFFFFFF;
    volume.write_boot_region(true, free_clusters, next_free);
    volume.write_boot_region(false, free_clusters, next_free);
}

}  // namespace qvx
