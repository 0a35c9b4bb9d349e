// A rename for the replacement step of a save that fails a given number of
// times before it does its work.
#pragma once

#include <functional>

namespace qvx::test {

// Installs itself as the replacement step's rename for its lifetime.
class FailingRename {
public:
    // The first `failures` tries return `error`; later ones rename.
    explicit FailingRename(int failures, int error = 16 /* EBUSY */);
    ~FailingRename();
    FailingRename(const FailingRename&) = delete;
    FailingRename& operator=(const FailingRename&) = delete;

    int tries() const;
    // Runs at each try before it fails or renames.
    void on_try(std::function<void()> hook);
};

}  // namespace qvx::test
