/*
 * Wraps a plain image in the layout of three disc image formats and writes the files to disk. Raw
 * sectors come from wrap_plain_image, and the code here adds what surrounds them: pregap, footer,
 * descriptor or subchannel file. Companion files take the main file's path with another extension,
 * so a set stays together in one folder.
 */
#include "container_images.h"

#include "temp_dir.h"

#include <cstring>
#include <string>

namespace qvx::test {

namespace {

// Most significant byte first; bits above the given byte count are dropped.
void append_be(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void append_text(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

}  // namespace

std::filesystem::path with_extension(const std::filesystem::path& path, const std::string& extension) {
    std::filesystem::path changed = path;
    changed.replace_extension(extension);
    return changed;
}

void make_nrg_image(const std::vector<uint8_t>& plain, const std::filesystem::path& nrg, bool raw, SectorKind kind) {
    std::vector<uint8_t> image;
    if (raw) {
        RawOptions options;
        options.kind = kind;
        // The pregap goes in as a prefix, so raw and plain images both have their first data
        // sector at kNrgPregapBytes.
        options.prefix.assign(kNrgPregapBytes, 0);
        image = wrap_plain_image(plain, options);
    } else {
        image.assign(kNrgPregapBytes, 0);
        image.insert(image.end(), plain.begin(), plain.end());
    }
    // Taken before the chunk list is appended, because the footer must hold the offset where that
    // list starts. One plain sector gives 307200 + 2048 = 309248.
    const uint64_t chunks = image.size();
    append_text(image, "END!");
    append_be(image, 0, 4);
    append_text(image, "NER5");
    append_be(image, chunks, 8);
    write_file(nrg, image);
}

std::filesystem::path make_mdf_image(const std::vector<uint8_t>& plain, const std::filesystem::path& mdf,
                                     SectorKind kind, bool write_mds) {
    RawOptions options;
    options.kind = kind;
    write_file(mdf, wrap_plain_image(plain, options));
    if (write_mds) {
        std::vector<uint8_t> mds;
        append_text(mds, "MEDIA DESCRIPTOR");
        mds.push_back(1);  // version 1.3
        mds.push_back(3);
        // Pads the 18 bytes written so far with zeros to 88.
        mds.resize(0x58, 0);
        write_file(with_extension(mdf, ".mds"), mds);
    }
    return mdf;
}

void make_ccd_image(const std::vector<uint8_t>& plain, const std::filesystem::path& ccd) {
    RawOptions options;
    options.kind = SectorKind::Mode1_2352;
    std::vector<uint8_t> img = wrap_plain_image(plain, options);
    const size_t sectors = img.size() / 2352;
    write_file(with_extension(ccd, ".img"), img);
    // Subchannel data is 96 bytes for each sector, so ten sectors give an .img of 23520 bytes and
    // a .sub of 960.
    write_file(with_extension(ccd, ".sub"), std::vector<uint8_t>(sectors * 96, 0));
    write_file(ccd, std::string("[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=4\r\nSessions=1\r\n"
                                "DataTracksScrambled=0\r\nCDTextLength=0\r\n[Session 1]\r\nPreGapMode=1\r\n"
                                "PreGapSubC=0\r\n[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n"));
}

}  // namespace qvx::test
