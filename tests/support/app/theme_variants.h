// Runs a piece of a test once in each theme and language, for screenshots
// a person compares side by side.
#pragma once

#include <QString>

#include <functional>

namespace qvx::test {

// Installs the theme, then calls body with "dark_vi", "dark_en",
// "light_vi" and "light_en" while that theme and language are on; the dark
// theme and Vietnamese are on again afterwards.
void ForEachThemeAndLanguage(const std::function<void(const QString& variant)>& body);

}  // namespace qvx::test
