// Opens fuzzed images of every container and reads a few stretches of them.
// Input: one byte choosing the extension, two bytes (little-endian) giving
// the zeros in front in units of 16 bytes, so that small inputs reach the
// descriptors at sector 16, then the file itself; for a cue sheet the rest
// is its text, beside a small valid image that it may name.
#include "fuzz_folder.h"

#include "engine/core/disk_file.h"
#include "engine/core/error.h"
#include "engine/core/image_source.h"
#include "engine/core/paths.h"
#include "engine/core/text.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using qvx::DiskFile;

const char16_t* const kExtensions[] = {u".iso", u".cue", u".bin", u".nrg", u".mds", u".img", u".ccd", u".mdf"};

void write(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    DiskFile file = DiskFile::create(path);
    file.write(bytes.data(), bytes.size());
}

// Sector 16 a primary volume descriptor, 17 the terminator, 24 sectors in all.
std::vector<uint8_t> small_image() {
    std::vector<uint8_t> image(24 * 2048, 0);
    const uint8_t primary[8] = {1, 'C', 'D', '0', '0', '1', 1, 0};
    const uint8_t terminator[8] = {255, 'C', 'D', '0', '0', '1', 1, 0};
    std::memcpy(image.data() + 16 * 2048, primary, 8);
    std::memcpy(image.data() + 17 * 2048, terminator, 8);
    for (size_t i = 18 * 2048; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    return image;
}

// The fuzz folder with the small image that cue sheets may name.
const std::u16string& folder() {
    static const std::u16string& path = [] () -> const std::u16string& {
        const std::u16string& made = qvx::fuzz::fuzz_folder();
        write(made + u"data.bin", small_image());
        return made;
    }();
    return path;
}

void read_some(qvx::ImageSource& source) {
    std::vector<uint8_t> buffer(64 * 2048 + 4096);
    const int64_t end = source.sector_count * 2048;
    const int64_t offsets[] = {0, 16 * 2048 + 1, end - 2048 * 65 - 3, end - 7, end + 100};
    for (int64_t offset : offsets) {
        if (offset < 0) continue;
        source.read_at(offset, buffer.data(), offset == 16 * 2048 + 1 ? buffer.size() : 3000);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::u16string& dir = folder();
    const std::u16string ext = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    const size_t zeros = static_cast<size_t>(data[1] | (data[2] << 8)) * 16;
    std::vector<uint8_t> body(data + 3, data + size);
    for (const char16_t* e : kExtensions) std::remove(qvx::path_to_native(dir + u"fuzz" + e).c_str());
    try {
        if (ext == u".cue") {
            write(dir + u"fuzz.cue", body);
        } else {
            std::vector<uint8_t> image(zeros, 0);
            image.insert(image.end(), body.begin(), body.end());
            // The descriptor files name their data file by extension.
            std::u16string data_ext = ext == u".mds" ? u".mdf" : ext == u".ccd" ? u".img" : ext;
            write(dir + u"fuzz" + data_ext, image);
            if (data_ext != ext) write(dir + u"fuzz" + ext, {'M', 'D', 'S'});
        }
        std::unique_ptr<qvx::ImageSource> source = qvx::ImageSource::open(dir + u"fuzz" + ext);
        read_some(*source);
    } catch (const qvx::Error&) {
    }
    return 0;
}
