// What every benchmark driver does around its work: the engine's and the
// standard library's errors become a message on standard error and exit
// code 1, so that a script stops on them.
#pragma once

#include "engine/core/error.h"
#include "engine/core/text.h"

#include <cstdio>
#include <exception>

namespace qvx::bench {

template <typename Work>
int run_driver(Work&& work) {
    try {
        return work();
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", wide_to_utf8(e.message).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}

}  // namespace qvx::bench
