// The message a device dialog shows for a failed listing or action.
#include "app/dialogs/list_loading.h"
#include "app/ui/language.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace Quorvantilexis {
namespace {

// Checks the text made from a caught exception in both languages. Engine and runtime errors keep
// their own words, while a failed allocation and a thrown value that is no std::exception get a
// translated sentence.
TEST(MessageOf, EngineTextsAsTheyStandAndTheRestInTheUsersLanguage) {
    struct Case {
        std::exception_ptr error;
        QString english;
        QString vietnamese;
    };
    // std::bad_alloc is itself a std::exception, so it must be told apart before what() is used
    // for the rest.
    const Case cases[] = {
        {std::make_exception_ptr(Core::CoreException(-6, "Drive not found.")), "Drive not found.",
         "Drive not found."},
        {std::make_exception_ptr(std::runtime_error("pipe broke")), "pipe broke", "pipe broke"},
        {std::make_exception_ptr(std::bad_alloc()), "Out of memory.", "Không đủ bộ nhớ."},
        {std::make_exception_ptr(42), "Unexpected internal error.", "Lỗi nội bộ không xác định."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english.toStdString());
        L::SetVietnamese(false);
        EXPECT_EQ(MessageOf(c.error), c.english);
        L::SetVietnamese(true);
        EXPECT_EQ(MessageOf(c.error), c.vietnamese);
    }
}

}  // namespace
}  // namespace Quorvantilexis
