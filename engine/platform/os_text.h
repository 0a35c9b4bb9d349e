// Case mapping of text through ICU, in place of the system's text services.
#pragma once

namespace qvx::os {

// Simple (one unit to one unit) case mapping; surrogates and units whose
// mapping would leave the Basic Multilingual Plane are returned unchanged.
char16_t upper_unit(char16_t unit);
char16_t lower_unit(char16_t unit);

}  // namespace qvx::os
