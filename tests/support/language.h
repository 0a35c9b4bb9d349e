// Switches the engine's message language for a test and back to English.
#pragma once

#include "engine/core/error.h"

namespace qvx::test {

class Language {
public:
    explicit Language(bool vietnamese) { set_vietnamese(vietnamese); }
    ~Language() { set_vietnamese(false); }
    Language(const Language&) = delete;
    Language& operator=(const Language&) = delete;
};

}  // namespace qvx::test
