// The engine Error a call throws, for checking its code and text.
#pragma once

#include "engine/core/error.h"

#include <gtest/gtest.h>

#include <utility>

namespace qvx::test {

// Fails the test when the call returns normally; an empty Error comes back.
template <typename Call>
Error catch_error(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "expected an engine error";
    return Error{0, {}};
}

}  // namespace qvx::test
