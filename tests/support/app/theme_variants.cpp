/*
 * Installs the theme and calls the body once for each pairing of theme and language, with a name
 * to match.
 */
#include "tests/support/app/theme_variants.h"

#include "app/theme.h"
#include "app/ui/language.h"

#include <QApplication>

namespace qvx::test {

void ForEachThemeAndLanguage(const std::function<void(const QString& variant)>& body) {
    using Quorvantilexis::AppTheme;
    using Quorvantilexis::L;
    AppTheme::Install(*qApp);
    for (bool dark : {true, false}) {
        for (bool vietnamese : {true, false}) {
            AppTheme::SetIsDark(dark);
            L::SetVietnamese(vietnamese);
            body(QStringLiteral("%1_%2").arg(dark ? "dark" : "light", vietnamese ? "vi" : "en"));
        }
    }
    // Fixed values, not the ones found on entry: a caller that began in English continues in
    // Vietnamese.
    AppTheme::SetIsDark(true);
    L::SetVietnamese(true);
}

}  // namespace qvx::test
