#include "udf_step.h"

namespace qvx {

// Until the UDF reader is joined here, every image reads as holding no UDF volume.
bool read_udf_volume(ImageSource&, Progress&, FsTree&) { return false; }

}  // namespace qvx
