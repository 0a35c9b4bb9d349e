#include "burn_ring.h"

#include <algorithm>

namespace qvx {

namespace {

// No more slots than the source has pieces.
size_t slots_for(int64_t total, size_t piece_size, size_t pieces) {
    const auto piece = static_cast<int64_t>(std::max<size_t>(piece_size, 1));
    const int64_t needed = (std::max<int64_t>(total, 0) + piece - 1) / piece;
    return static_cast<size_t>(std::clamp<int64_t>(needed, 1, static_cast<int64_t>(std::max<size_t>(pieces, 1))));
}

}  // namespace

ReadAheadRing::ReadAheadRing(int64_t total, size_t piece_size, size_t pieces, ReadSource read)
    : total_(std::max<int64_t>(total, 0)),
      piece_size_(piece_size),
      pieces_(slots_for(total, piece_size, pieces)),
      read_(std::move(read)),
      memory_(piece_size_ * pieces_) {
    reader_ = std::thread([this] { run(); });
}

ReadAheadRing::~ReadAheadRing() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    freed_.notify_all();
    reader_.join();
}

void ReadAheadRing::run() {
    const auto piece = static_cast<int64_t>(piece_size_);
    for (int64_t index = 0;; ++index) {
        const int64_t offset = index * piece;
        if (offset >= total_) return;
        {
            std::unique_lock<std::mutex> guard(lock_);
            freed_.wait(guard, [&] { return stopping_ || index - taken_count_ < static_cast<int64_t>(pieces_); });
            if (stopping_) return;
        }
        // The slot is the reader's alone until it counts the piece as read.
        unsigned char* slot = memory_.data() + static_cast<size_t>(index % static_cast<int64_t>(pieces_)) * piece_size_;
        const auto length = static_cast<size_t>(std::min(piece, total_ - offset));
        std::exception_ptr failure;
        try {
            read_(offset, slot, length);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (failure)
                failure_ = failure;
            else
                ++read_count_;
        }
        filled_.notify_all();
        if (failure) return;
    }
}

ReadAheadRing::Piece ReadAheadRing::next() {
    std::unique_lock<std::mutex> guard(lock_);
    const int64_t index = taken_count_;
    const auto piece = static_cast<int64_t>(piece_size_);
    const int64_t offset = index * piece;
    if (offset >= total_) return Piece{nullptr, 0, offset};
    filled_.wait(guard, [&] { return read_count_ > index || failure_; });
    if (read_count_ <= index) std::rethrow_exception(failure_);
    holding_ = true;
    const unsigned char* slot =
        memory_.data() + static_cast<size_t>(index % static_cast<int64_t>(pieces_)) * piece_size_;
    return Piece{slot, static_cast<size_t>(std::min(piece, total_ - offset)), offset};
}

void ReadAheadRing::release() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!holding_) return;
        holding_ = false;
        ++taken_count_;
    }
    freed_.notify_all();
}

}  // namespace qvx
