// The offscreen application the program's tests run in.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

TEST(AppStart, OffscreenApplicationShowsAWindow) {
    ASSERT_NE(qApp, nullptr);
    EXPECT_EQ(QApplication::platformName(), "offscreen");
    QWidget window;
    window.resize(200, 100);
    window.show();
    EXPECT_TRUE(window.isVisible());
}
