/*
 * Moves a source through a fixed ring of slots from one reader thread to one caller. The reader's
 * run() fills slots and raises read_count_; the caller alternates next() and release(), which
 * raises taken_count_. The difference between the two counts is the number of filled slots, and
 * both change only under lock_, while the bytes are read and used outside it.
 */
#include "burn_ring.h"

#include <algorithm>

namespace qvx {

namespace {

// Rounds up so that a short tail counts as a piece: 150000 bytes in pieces of 65536 make 3. A
// piece size of zero is taken as 1 to avoid dividing by zero.
int64_t pieces_in(int64_t total, size_t piece_size) {
    const auto piece = static_cast<int64_t>(std::max<size_t>(piece_size, 1));
    return (std::max<int64_t>(total, 0) + piece - 1) / piece;
}

// No more slots than the source has pieces.
size_t slots_for(int64_t total, size_t piece_size, size_t pieces) {
    return static_cast<size_t>(
        std::clamp<int64_t>(pieces_in(total, piece_size), 1, static_cast<int64_t>(std::max<size_t>(pieces, 1))));
}

}  // namespace

ReadAheadRing::ReadAheadRing(int64_t total, size_t piece_size, size_t pieces, ReadSource read, size_t batch)
    : total_(std::max<int64_t>(total, 0)),
      piece_size_(piece_size),
      pieces_(slots_for(total, piece_size, pieces)),
      piece_count_(pieces_in(total, piece_size)),
      batch_(std::clamp<int64_t>(static_cast<int64_t>(batch), 1, std::max<int64_t>(1, static_cast<int64_t>(pieces_) / 2))),
      read_(std::move(read)),
      memory_(piece_size_ * pieces_) {
    // Started in the body, when all the members that run() uses have been constructed.
    reader_ = std::thread([this] { run(); });
}

ReadAheadRing::~ReadAheadRing() {
    {
        // The flag is set under the lock so that the reader cannot test it, miss the notification
        // and then sleep forever.
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    freed_.notify_all();
    reader_.join();
}

void ReadAheadRing::run() {
    const auto piece = static_cast<int64_t>(piece_size_);
    for (int64_t index = 0; index < piece_count_; ++index) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            // The reader sleeps only when the ring is full, then until a batch is free. With 4
            // pieces left and a batch of 16 it waits for 4.
            if (free_slots() == 0 && !stopping_) {
                reader_needs_ = std::min(batch_, piece_count_ - index);
                reader_waits_ = true;
                freed_.wait(guard, [&] { return stopping_ || free_slots() >= reader_needs_; });
                reader_waits_ = false;
            }
            if (stopping_) return;
        }
        // The slot is the reader's alone until it counts the piece as read.
        const int64_t offset = index * piece;
        // With 256 slots, piece 258 goes into slot 2.
        unsigned char* slot = memory_.data() + static_cast<size_t>(index % static_cast<int64_t>(pieces_)) * piece_size_;
        std::exception_ptr failure;
        try {
            read_(offset, slot, static_cast<size_t>(std::min(piece, total_ - offset)));
        } catch (...) {
            // An exception leaving the thread function would terminate the process, so it is kept
            // for next() to rethrow.
            failure = std::current_exception();
        }
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The failed piece is not counted, so read_count_ stays at its index and the pieces
            // before it can still be handed out.
            if (failure)
                failure_ = failure;
            else
                ++read_count_;
            wake = caller_waits_ && (failure || read_count_ >= caller_needs_);
        }
        if (wake) filled_.notify_one();
        if (failure) return;
    }
}

ReadAheadRing::Piece ReadAheadRing::next() {
    std::unique_lock<std::mutex> guard(lock_);
    const int64_t index = taken_count_;
    const auto piece = static_cast<int64_t>(piece_size_);
    const int64_t offset = index * piece;
    if (index >= piece_count_) return Piece{nullptr, 0, offset};
    if (read_count_ <= index && !failure_) {
        // At index 10 with a batch of 16 the caller sleeps until 26 pieces are read, or all of
        // them if there are fewer.
        caller_needs_ = std::min(index + batch_, piece_count_);
        caller_waits_ = true;
        filled_.wait(guard, [&] { return read_count_ >= caller_needs_ || failure_; });
        caller_waits_ = false;
    }
    if (read_count_ <= index) std::rethrow_exception(failure_);
    holding_ = true;
    const unsigned char* slot =
        memory_.data() + static_cast<size_t>(index % static_cast<int64_t>(pieces_)) * piece_size_;
    return Piece{slot, static_cast<size_t>(std::min(piece, total_ - offset)), offset};
}

void ReadAheadRing::release() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A release without a held piece changes nothing, so taken_count_ cannot overtake
        // read_count_.
        if (!holding_) return;
        holding_ = false;
        ++taken_count_;
        wake = reader_waits_ && free_slots() >= reader_needs_;
    }
    if (wake) freed_.notify_one();
}

}  // namespace qvx
