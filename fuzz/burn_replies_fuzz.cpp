// Burning, erasing, copying a disc and the tray against drives that answer
// anything (fuzz_drive.h): the write parameters page, the disc state read
// back after closing and blanking, the capacity and the run-out rule all
// read those replies. Past the end of the input every command fails and
// at most 64 READ and WRITE commands go through, so that the loops whose
// length the drive's answers set stay short.
#include "fuzz_drive.h"
#include "fuzz_folder.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"
#include "engine/devices/burn_image.h"
#include "engine/devices/erase_disc.h"
#include "engine/devices/read_disc.h"
#include "engine/devices/tray.h"

#include <cstring>
#include <vector>

namespace {

// A proc folder whose mount table is empty, so that locking the drive
// unmounts nothing and goes on.
const std::string& proc_root() {
    static const std::string root = [] {
        const std::u16string folder = qvx::fuzz::fuzz_folder() + u"proc/self";
        qvx::make_dirs(folder);
        qvx::DiskFile::create(folder + u"/mountinfo");
        return qvx::path_to_native(qvx::fuzz::fuzz_folder() + u"proc");
    }();
    return root;
}

template <typename Call>
void quietly(Call&& call) {
    try {
        call();
    } catch (const qvx::Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvx::fuzz::FuzzDriveScope drive(data, size, true, 64, proc_root());
    qvx::fuzz::ByteReader& in = qvx::fuzz::fuzz_drive().in;
    const uint8_t choice = in.byte();
    const int64_t sectors = 1 + in.byte() % 80;
    qvx::Progress progress{};
    if (choice & 1) {
        std::vector<unsigned char> image(static_cast<size_t>(sectors) * 2048, 0x5A);
        qvx::BurnSource source;
        source.name = u"fuzz.iso";
        source.sectors = sectors;
        source.read = [&](int64_t offset, unsigned char* buffer, size_t length) {
            std::memcpy(buffer, image.data() + offset, length);
        };
        const QvxBurnOptions options{static_cast<int32_t>(in.byte()) * 300, choice & 2, choice & 4, choice & 8};
        quietly([&] { qvx::burn_source(u"/dev/sr0", source, options, progress); });
    }
    if (choice & 16) quietly([&] { qvx::erase_disc(u"/dev/sr0", (choice & 32) != 0, progress); });
    if (choice & 64) {
        const std::u16string target = qvx::fuzz::fuzz_folder() + u"copy.iso";
        quietly([&] { qvx::read_disc_to_image(u"/dev/sr0", target, progress); });
    }
    quietly([&] { qvx::eject_or_close_tray(u"/dev/sr0", (choice & 128) != 0); });
    return 0;
}
