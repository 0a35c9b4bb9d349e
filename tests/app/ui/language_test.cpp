// The language flag, its texts, its change notification and the engine's
// own flag kept in step through the real library.
#include "app/ui/language.h"

#include "qvx.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace Quorvantilexis {
namespace {

// What language the engine builds its messages in right now, read from a
// refusal it always gives.
QString EngineInvalidArgumentText() {
    qvx_project_info(nullptr, nullptr);
    return QString::fromUtf16(qvx_last_error());
}
const QString kEnglish = QStringLiteral("Invalid argument.");
const QString kVietnamese = QStringLiteral("Tham số không hợp lệ.");

// Starts every test with the program's default (Vietnamese) in both the
// flag and the engine, and leaves it so.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        L::SetVietnamese(true);
        qvx_set_vietnamese(1);
    }
};

TEST_F(LanguageTest, TextFollowsTheFlag) {
    EXPECT_TRUE(L::Vietnamese());
    EXPECT_EQ(L::T("Cancel", "Huỷ"), QStringLiteral("Huỷ"));
    L::SetVietnamese(false);
    EXPECT_EQ(L::T("Cancel", "Huỷ"), QStringLiteral("Cancel"));
}

TEST_F(LanguageTest, ChangeTellsTheEngineThenNotifiesOnce) {
    int notified = 0;
    QString engineTextSeenByHandler;
    QObject context;
    QObject::connect(&L::instance(), &L::Changed, &context, [&] {
        ++notified;
        engineTextSeenByHandler = EngineInvalidArgumentText();
    });

    L::SetVietnamese(false);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(engineTextSeenByHandler, kEnglish) << "the engine must have the new language before Changed";
    EXPECT_EQ(EngineInvalidArgumentText(), kEnglish);

    L::Switch();
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(L::Vietnamese());
    EXPECT_EQ(EngineInvalidArgumentText(), kVietnamese);
}

TEST_F(LanguageTest, TheCurrentValueAgainNeitherCallsTheEngineNorNotifies) {
    int notified = 0;
    QObject context;
    QObject::connect(&L::instance(), &L::Changed, &context, [&] { ++notified; });
    // Put the engine out of step on purpose: if L called it, it would be
    // put back.
    qvx_set_vietnamese(0);
    L::SetVietnamese(true);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(EngineInvalidArgumentText(), kEnglish);
}

TEST_F(LanguageTest, HandlersSubscribedFromAnotherThreadRunOnTheChangingThread) {
    QObject context;
    Qt::HANDLE handlerThread = nullptr;
    std::thread subscriber([&] {
        QObject::connect(
            &L::instance(), &L::Changed, &context, [&] { handlerThread = QThread::currentThreadId(); },
            Qt::DirectConnection);
    });
    subscriber.join();
    L::Switch();
    EXPECT_EQ(handlerThread, QThread::currentThreadId());
}

}  // namespace
}  // namespace Quorvantilexis
