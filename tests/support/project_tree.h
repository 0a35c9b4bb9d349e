// Projects built straight into the node table, for tests that need names a
// project's own edits would refuse or rename (names equal but for case,
// control units, any length), and trees of any shape, quickly.
#pragma once

#include <cstdint>
#include <string>

namespace qvx {
class ImageProject;
}

namespace qvx::test {

// A file's content is a run of zeros of its size. Returns the new id. The
// name index is left alone: call rebuild_name_index before lookups by name.
int32_t add_item(ImageProject& project, int32_t folder, const std::u16string& name, bool is_folder,
                 int64_t size = 0, int64_t mtime = 0);
// A chain of `levels` folders below `folder`; returns the deepest one.
int32_t add_chain(ImageProject& project, int32_t folder, int levels);

}  // namespace qvx::test
