// One-line labels that end in "…" only where their text does not fit.
#include "app/ui/elided_label.h"
#include "app/ui/font_px.h"

#include <gtest/gtest.h>

namespace Quorvantilexis::Ui {
namespace {

TEST(ElidedLabel, GivenTheWidthItAsksForItShowsItsWholeText) {
    // Texts and sizes of the program's own labels (the sidebar's switches,
    // its buttons, the status line), where a fraction of a pixel decides.
    const char* const texts[] = {"Dark", "Light", "English", "Tiếng Việt", "Sáng", "Tối", "Open image...",
                                 "Checksum (MD5/SHA)...", "•  6 items"};
    for (double px : {10.5, 11.5, 12.0, 12.5, 14.5}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(px));
            ElidedLabel label(QString::fromUtf8(text));
            SetFontPx(&label, px, 400);
            label.show();
            label.resize(label.sizeHint());
            EXPECT_EQ(label.text(), label.FullText());
            label.resize(label.sizeHint().width() / 2, label.height());
            EXPECT_NE(label.text(), label.FullText()) << "half the room";
            label.resize(label.sizeHint());
            EXPECT_EQ(label.text(), label.FullText()) << "grown back";
        }
    }
}

}  // namespace
}  // namespace Quorvantilexis::Ui
