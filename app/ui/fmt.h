// The short texts of sizes, file times, transfer speeds and durations.
// Culture-invariant ("." always), stateless, safe on any thread; nothing
// here throws: out-of-range input gives "?", "" or a clamped value.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

namespace Quorvantilexis::Ui {

class Fmt {
public:
    Fmt() = delete;

    // Steps of 1024 up to TB: "1023 B", "1.50 KB", "10.0 KB", "100 KB";
    // halves go away from zero; a negative count gives "?".
    static QString Size(int64_t bytes);
    // A FILETIME (100 ns since 1601-01-01 UTC) as local "yyyy-MM-dd HH:mm";
    // 0 or below, or a local date outside the years 1601 to 9999, gives "".
    static QString Date(int64_t fileTime);
    // Size of the rate cut to whole bytes, then "/s".
    static QString Speed(double bytesPerSecond);
    // "m:ss" under an hour, else total hours as "h:mm:ss"; fields are cut,
    // never rounded up. A negative span is 0; not a number, or a span too
    // long to count in 100 ns units, gives "?".
    static QString Duration(std::chrono::duration<double> span);
};

}  // namespace Quorvantilexis::Ui
