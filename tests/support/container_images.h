// NRG, MDF/MDS and CCD/IMG images made from a plain 2048-byte image. Only
// the sector data is real; the descriptor files carry their signatures and
// little else, as the readers take the layout from the sectors.
#pragma once

#include "raw_image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace qvx::test {

// The 150-sector pregap a burning program keeps in front of an NRG's data.
inline constexpr size_t kNrgPregapBytes = 307200;

// The path with its extension replaced ("x.mds" -> "x.mdf").
std::filesystem::path with_extension(const std::filesystem::path& path, const std::string& extension);

// An NRG: the pregap, the sectors (plain when raw is false, else of the
// given kind) and a chunk list ended by an "NER5" footer.
void make_nrg_image(const std::vector<uint8_t>& plain, const std::filesystem::path& nrg, bool raw = false,
                    SectorKind kind = SectorKind::Mode1_2352);

// An .mdf of raw sectors and, when write_mds is set, its .mds descriptor
// beside it (same name, ".mds"); returns the .mdf path.
std::filesystem::path make_mdf_image(const std::vector<uint8_t>& plain, const std::filesystem::path& mdf,
                                     SectorKind kind = SectorKind::Mode1_2448, bool write_mds = true);

// A CloneCD set beside the .ccd: its text, the .img of raw 2352-byte Mode 1
// sectors and the .sub of subchannel data.
void make_ccd_image(const std::vector<uint8_t>& plain, const std::filesystem::path& ccd);

}  // namespace qvx::test
