/*
 * Puts a rename into the engine's replacement step that returns an error a set number of times,
 * then calls the real one. The seam takes a plain function, so count, error and hook are shared
 * globals, and only one instance can be in use at a time.
 */
#include "failing_rename.h"

#include "engine/core/image_output.h"

#include <cstdio>

namespace qvx::test {

namespace {

int g_failures = 0;
int g_error = 0;
int g_tries = 0;
std::function<void()> g_hook;

int failing_rename(const char* from, const char* to) {
    // Counted before the hook runs, so the hook sees the current try in tries().
    ++g_tries;
    if (g_hook) g_hook();
    if (g_tries <= g_failures) return g_error;
    return os::rename_over(from, to);
}

const ReplaceSeam kFailingSeam{&failing_rename};

}  // namespace

FailingRename::FailingRename(int failures, int error) {
    g_failures = failures;
    g_error = error;
    g_tries = 0;
    g_hook = nullptr;
    set_replace_seam(&kFailingSeam);
}

FailingRename::~FailingRename() {
    set_replace_seam(nullptr);
    g_hook = nullptr;
}

int FailingRename::tries() const { return g_tries; }

void FailingRename::on_try(std::function<void()> hook) { g_hook = std::move(hook); }

}  // namespace qvx::test
