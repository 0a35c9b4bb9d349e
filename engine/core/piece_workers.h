// Several computations fed the same piece of data at once, one thread each.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvx {

// The threads live only as long as this object, which lives inside one
// engine call: they are started by the constructor and joined by the
// destructor, even when the call unwinds with an error or a cancellation.
// Jobs never see the caller's Progress or the log; only the caller's thread
// reports, so callbacks keep running on the thread that called the engine
// (the interface promises that, and Progress is not safe to share).
class PieceWorkers {
public:
    using Job = std::function<void(const unsigned char* bytes, size_t length)>;

    explicit PieceWorkers(std::vector<Job> jobs);
    ~PieceWorkers();
    PieceWorkers(const PieceWorkers&) = delete;
    PieceWorkers& operator=(const PieceWorkers&) = delete;

    // Hands the piece to every job. The bytes must stay unchanged until
    // wait() returns; the caller may fill another buffer meanwhile.
    void start(const unsigned char* bytes, size_t length);
    // Returns when every job has finished the piece; rethrows the first
    // failure of a job, after which no further piece should be started.
    void wait();

private:
    void run(size_t index);
    void stop();

    std::vector<Job> jobs_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable work_ready_;
    std::condition_variable work_done_;
    uint64_t generation_ = 0;
    size_t pending_ = 0;
    bool stopping_ = false;
    const unsigned char* bytes_ = nullptr;
    size_t length_ = 0;
    std::exception_ptr failure_;
};

}  // namespace qvx
