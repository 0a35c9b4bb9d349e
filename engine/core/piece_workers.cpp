/*
 * Runs each job on a thread of its own and feeds all of them one piece per round. start()
 * publishes the piece under lock_ and raises generation_; each thread in run() copies the pointer
 * and length, works without the lock and counts pending_ down, and wait() returns at zero. Every
 * start() needs its wait() before the next one, since the round's fields are shared.
 */
#include "piece_workers.h"

namespace qvx {

PieceWorkers::PieceWorkers(std::vector<Job> jobs) : jobs_(std::move(jobs)) {
    threads_.reserve(jobs_.size());
    try {
        for (size_t i = 0; i < jobs_.size(); ++i) threads_.emplace_back(&PieceWorkers::run, this, i);
    } catch (...) {
        // Threads already started must be joined before the members go.
        stop();
        throw;
    }
}

PieceWorkers::~PieceWorkers() { stop(); }

void PieceWorkers::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    // A job busy with a piece finishes it first, so the caller's buffers
    // outlive every use of them.
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

void PieceWorkers::start(const unsigned char* bytes, size_t length) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        bytes_ = bytes;
        length_ = length;
        pending_ = jobs_.size();
        ++generation_;
    }
    work_ready_.notify_all();
}

void PieceWorkers::wait() {
    std::unique_lock<std::mutex> guard(lock_);
    work_done_.wait(guard, [this] { return pending_ == 0; });
    if (failure_) std::rethrow_exception(failure_);
}

void PieceWorkers::run(size_t index) {
    uint64_t seen = 0;
    for (;;) {
        const unsigned char* bytes = nullptr;
        size_t length = 0;
        {
            std::unique_lock<std::mutex> guard(lock_);
            // Comparing generations keeps a thread from taking a piece twice, and one that arrives
            // after the notification still sees the new round.
            work_ready_.wait(guard, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            bytes = bytes_;
            length = length_;
        }
        std::exception_ptr failed;
        try {
            jobs_[index](bytes, length);
        } catch (...) {
            failed = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(lock_);
        // A failed job still counts down below, or wait() would block forever.
        if (failed && !failure_) failure_ = failed;
        if (--pending_ == 0) work_done_.notify_one();
    }
}

}  // namespace qvx
