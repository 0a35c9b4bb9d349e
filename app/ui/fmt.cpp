#include "fmt.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace Quorvantilexis::Ui {

namespace {

// The text of a value that cannot be shown.
QString Unknown() { return QStringLiteral("?"); }

QString Padded(int64_t value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// FILETIME 0 is 1601-01-01; this many 100 ns units later is 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000;
constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerHour = 3600 * kTicksPerSecond;
// 2^63 as a double: the first value that no int64_t holds.
constexpr double kTwoTo63 = 9223372036854775808.0;

int64_t FloorDiv(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

QString Fmt::Size(int64_t bytes) {
    if (bytes < 0) return Unknown();
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (unit < 4 && bytes >= (int64_t{1} << (10 * (unit + 1)))) ++unit;
    if (unit == 0) return QString::number(bytes) + QStringLiteral(" B");

    // The value is bytes / 2^shift exactly; the unit and the number of
    // decimals are chosen on it before rounding, so 1,048,575 bytes stay
    // "1024 KB". The rounding is done in integers: a binary fraction such as
    // 1.125 is a true half and goes up, as printf's ties-to-even would not.
    const int shift = 10 * unit;
    const int decimals = bytes >= (int64_t{100} << shift) ? 0 : bytes >= (int64_t{10} << shift) ? 1 : 2;
    const int64_t scale = decimals == 0 ? 1 : decimals == 1 ? 10 : 100;
    using Wide = unsigned __int128;
    const Wide divisor = Wide{1} << shift;
    const auto rounded = static_cast<int64_t>((static_cast<Wide>(bytes) * scale + divisor / 2) / divisor);

    QString text = QString::number(rounded / scale);
    if (decimals > 0) text += QLatin1Char('.') + Padded(rounded % scale, decimals);
    return text + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString Fmt::Date(int64_t fileTime) {
    if (fileTime <= 0) return {};
    // No overflow: fileTime is positive and the epoch offset is far below
    // the limits of int64_t. Floor, so a time before 1970 keeps its minute.
    const int64_t ms = FloorDiv(fileTime - kUnixEpochTicks, kTicksPerMs);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    if (!local.isValid()) return {};
    const int year = local.date().year();
    if (year < 1601 || year > 9999) return {};
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString Fmt::Speed(double bytesPerSecond) {
    int64_t whole = 0;
    if (std::isnan(bytesPerSecond))
        whole = 0;
    else if (bytesPerSecond >= kTwoTo63)
        whole = std::numeric_limits<int64_t>::max();
    else if (bytesPerSecond < -kTwoTo63)
        whole = -1;  // below every int64_t; any negative count shows "?"
    else
        whole = static_cast<int64_t>(bytesPerSecond);  // toward zero
    return Size(whole) + QStringLiteral("/s");
}

QString Fmt::Duration(std::chrono::duration<double> span) {
    const double seconds = span.count();
    if (std::isnan(seconds)) return Unknown();
    int64_t ticks = 0;
    if (seconds > 0) {
        const double exact = seconds * static_cast<double>(kTicksPerSecond);
        if (exact >= kTwoTo63) return Unknown();
        ticks = static_cast<int64_t>(exact);
    }
    const int64_t whole = ticks / kTicksPerSecond;
    const int64_t secondsField = whole % 60;
    const int64_t minutesField = (whole / 60) % 60;
    if (ticks >= kTicksPerHour)
        return QString::number(whole / 3600) + QLatin1Char(':') + Padded(minutesField, 2) + QLatin1Char(':') +
               Padded(secondsField, 2);
    return QString::number(minutesField) + QLatin1Char(':') + Padded(secondsField, 2);
}

}  // namespace Quorvantilexis::Ui
