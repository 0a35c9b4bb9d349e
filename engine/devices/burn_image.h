// Burning an image's 2048-byte user data to a CD, DVD or BD as one data
// track from the disc's start, with verification, finalizing and eject.
#pragma once

#include "burn_ring.h"
#include "media_info.h"
#include "optical_device.h"

#include "engine/api/qvx.h"
#include "engine/core/error.h"
#include "engine/core/progress.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvx {

// What is burned: the sectors of an opened image, read on a thread of
// their own.
struct BurnSource {
    std::u16string name;               // shown in the status line
    std::vector<std::u16string> files;  // the files read; none may lie on the disc being burned
    int64_t sectors = 0;
    ReadSource read;
};

// Opens the image (any container), then burn_source.
void burn_image(const std::u16string& device, const std::u16string& image_path, const QvxBurnOptions& options,
                Progress& progress);

// Refuses an empty source and one whose files lie on the disc before the
// drive is locked; then locks the drive, checks the disc, writes, flushes
// and closes as the profile needs, verifies and ejects when asked. From the
// last WRITE until the disc is closed a cancel is held back, as a track
// left open would spoil the disc; it ends the call once the close is done.
void burn_source(const std::u16string& device, const BurnSource& source, const QvxBurnOptions& options,
                 Progress& progress);

// The checks of the disc in their order; returns the LBA the image starts
// at. Exposed for the tests of the refusals.
uint32_t check_disc_for_burning(const MediaInfo& media, int64_t sectors);

// Pieces of 32 sectors, read ahead into a ring of 16 MiB.
constexpr uint32_t kBurnPieceSectors = 32;
constexpr size_t kBurnPieceBytes = size_t{kBurnPieceSectors} * 2048;
constexpr size_t kBurnRingPieces = 256;

// Runs a call that reports progress; a cancel it meets is noted in `held`
// instead of ending the burn. Other failures go on.
template <typename Call>
void hold_cancel(bool& held, Call&& call) {
    try {
        call();
    } catch (const Error& e) {
        if (e.code != static_cast<int32_t>(ErrorCode::Cancelled)) throw;
        held = true;
    }
}

// The two transfers of a burn. Progress advances per piece; its total is
// the caller's.
void write_burn_pieces(OpticalDevice& drive, uint32_t start, const BurnSource& source, Progress& progress,
                       bool& cancel_held);
// Reads the disc (forced unit access, or plain reads where the drive
// refuses it) while the image is read ahead, and compares them.
void verify_burn_pieces(OpticalDevice& drive, uint32_t start, const BurnSource& source, Progress& progress);

}  // namespace qvx
