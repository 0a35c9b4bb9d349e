/*
 * Each call gets a fresh reader, so nothing carries over between volumes.
 */
#include "udf_step.h"

#include "udf_reader.h"

namespace qvx {

bool read_udf_volume(ImageSource& source, Progress& progress, FsTree& tree) {
    UdfReader reader{&source, &progress};
    return reader.open_volume(tree);
}

}  // namespace qvx
