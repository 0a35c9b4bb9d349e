// Whole-disk transfers in pieces, the next piece read while the last one
// is written, so a transfer takes about as long as its slower side.
#pragma once

#include "../core/progress.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qvx {

// Fills the buffer with `length` bytes from `offset` and returns the bytes
// to hand on (more, when the piece is padded to a whole sector).
using LoadPiece = std::function<size_t(int64_t offset, size_t length, unsigned char* buffer)>;
// Takes the bytes of the piece at `offset`; runs on a worker thread.
using StorePiece = std::function<void(int64_t offset, const unsigned char* bytes, size_t length)>;

// Moves `total` bytes in pieces of piece_size through two page-aligned
// buffers. Progress advances on the calling thread once each piece is
// stored; a failure on either side, or a cancel, stops the transfer after
// the piece in flight.
void move_pieces(int64_t total, size_t piece_size, const LoadPiece& load, const StorePiece& store,
                 Progress& progress);

}  // namespace qvx
