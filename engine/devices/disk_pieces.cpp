/*
 * Moves a range through two buffers that swap roles each round: the worker stores one while the
 * calling thread loads the other.
 */
#include "disk_pieces.h"

#include "../core/io_buffer.h"
#include "../core/piece_workers.h"

#include <algorithm>

namespace qvx {

void move_pieces(int64_t total, size_t piece_size, const LoadPiece& load, const StorePiece& store,
                 Progress& progress) {
    if (total <= 0) return;
    const auto piece = static_cast<int64_t>(piece_size);
    IoBuffer first(piece_size);
    IoBuffer second(piece_size);
    IoBuffer* buffers[2] = {&first, &second};
    int64_t stored_at = 0;
    // The buffers outlive the worker, which finishes its piece before it is
    // joined, also when this thread unwinds.
    PieceWorkers worker({[&](const unsigned char* bytes, size_t length) { store(stored_at, bytes, length); }});
    auto length_at = [&](int64_t offset) { return static_cast<size_t>(std::min(piece, total - offset)); };
    int current = 0;
    size_t ready = load(0, length_at(0), buffers[0]->data());
    for (int64_t offset = 0; offset < total; offset += piece) {
        // Changed only while the worker is idle, since the store call reads it there.
        stored_at = offset;
        worker.start(buffers[current]->data(), ready);
        const int64_t next = offset + piece;
        // A total of 10 in pieces of 4 loads 4, 4 and 2 bytes; at offset 8 nothing is left to
        // load.
        if (next < total) ready = load(next, length_at(next), buffers[1 - current]->data());
        worker.wait();
        // Counts the piece's own length, without padding that load may have added.
        progress.advance(static_cast<int64_t>(length_at(offset)));
        current = 1 - current;
    }
}

}  // namespace qvx
