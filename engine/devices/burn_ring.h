// An image read ahead by a thread of its own into a ring of page-aligned
// pieces, so that the drive is fed from memory while the file stalls.
#pragma once

#include "../core/io_buffer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace qvx {

// Fills `buffer` with the `length` bytes of the source at `offset`; runs on
// the ring's thread, never on the caller's.
using ReadSource = std::function<void(int64_t offset, unsigned char* buffer, size_t length)>;

// The reader starts with the constructor and reads the source in order,
// piece after piece, while a piece is free. The destructor stops it and
// joins it, also when the caller unwinds with an error or a cancellation;
// a read in progress is finished first. The caller's thread alone reports
// progress and talks to the drive.
class ReadAheadRing {
public:
    struct Piece {
        const unsigned char* bytes = nullptr;  // null after the last piece
        size_t length = 0;
        int64_t offset = 0;
    };

    // `piece_size` must keep the pieces page-aligned (a multiple of 4096).
    // Either side that waits for the other is woken only once `batch`
    // pieces (or all that are left) are ready for it, so that the two do
    // not take turns at every piece; a batch is at most half the ring.
    ReadAheadRing(int64_t total, size_t piece_size, size_t pieces, ReadSource read, size_t batch = 16);
    ~ReadAheadRing();
    ReadAheadRing(const ReadAheadRing&) = delete;
    ReadAheadRing& operator=(const ReadAheadRing&) = delete;

    // The next piece in order, once it has been read; its bytes stay until
    // release(). Rethrows the reader's failure when it reaches the piece
    // that failed.
    Piece next();
    // Gives the piece of the last next() back to the reader.
    void release();

private:
    void run();
    int64_t free_slots() const { return static_cast<int64_t>(pieces_) - (read_count_ - taken_count_); }

    const int64_t total_;
    const size_t piece_size_;
    const size_t pieces_;
    const int64_t piece_count_;
    const int64_t batch_;
    ReadSource read_;
    IoBuffer memory_;
    std::mutex lock_;
    std::condition_variable filled_;
    std::condition_variable freed_;
    int64_t read_count_ = 0;   // pieces the reader has finished
    int64_t taken_count_ = 0;  // pieces the caller has released
    bool holding_ = false;     // the caller holds piece taken_count_
    bool stopping_ = false;
    std::exception_ptr failure_;  // of piece read_count_
    // What a waiting side waits for: the caller for read_count_ to reach
    // caller_needs_, the reader for free_slots() to reach reader_needs_.
    bool caller_waits_ = false;
    int64_t caller_needs_ = 0;
    bool reader_waits_ = false;
    int64_t reader_needs_ = 0;
    std::thread reader_;
};

}  // namespace qvx
