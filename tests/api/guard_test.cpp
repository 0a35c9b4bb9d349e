/*
 * Runs bodies that throw or return through guarded_call and checks the code that comes back and
 * the text then held for the calling thread. The small helpers beside it are checked too: null
 * arguments, text cut to a caller's buffer, and the number of records to write. Global new and
 * delete are replaced for the whole program, with a switch per thread that makes allocation fail,
 * so that a body can throw when no memory is left. Each call overwrites or empties the text of the
 * one before, so a test reads it before its next guarded call. The language outlasts a call, so
 * tests that change it put it back to English.
 */
#include "engine/api/arguments.h"
#include "engine/api/guard.h"
#include "engine/api/qvx.h"
#include "engine/core/error.h"
#include "engine/core/progress.h"

#include "tests/support/print_u16.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Allocation can be made to fail on one thread, to show that the guard still
// reports a failure whose own text cannot be built. Every non-aligned form is
// replaced, so that new and delete always pair up under the sanitizers.
namespace {
// A raising body sets this and the test loop clears it right after guarded_call. Left on, the next
// string or gtest message built on this thread would throw.
thread_local bool t_fail_allocations = false;
}

void* operator new(std::size_t size) {
    if (!t_fail_allocations) {
        // malloc(0) may return null, which would look like a failure here, while new must give a
        // real pointer for size 0; hence at least one byte.
        if (void* block = std::malloc(size ? size : 1)) return block;
    }
    throw std::bad_alloc();
}
// The array forms go through the single ones, so the switch works for them too.
void* operator new[](std::size_t size) { return ::operator new(size); }
// This form tells of failure by null; it is noexcept, so a throw from here would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return t_fail_allocations ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// Every replaced new takes its block from malloc, so every delete form hands it to free, and the
// sized ones have no use for the size.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace qvx {
namespace {

// Holds a language for one scope. The destructor sets English whatever was set before, also when a
// failed ASSERT leaves the test early, so nested guards would not bring back the outer language.
struct LanguageGuard {
    explicit LanguageGuard(bool vietnamese) { qvx_set_vietnamese(vietnamese ? 1 : 0); }
    ~LanguageGuard() { qvx_set_vietnamese(0); }
};

std::u16string last_error() { return qvx_last_error(); }

// An exception that is no standard one, and one whose text is missing.
struct Stray {};
// what() may not be turned into a string unchecked: building one from a null pointer is undefined.
// The case using this expects the general internal error text.
struct NoText : std::exception {
    const char* what() const noexcept override { return nullptr; }
};

// One row: the body runs inside guarded_call under the given language, and code and text are what
// must be found afterwards.
struct FailureCase {
    const char* name;
    bool vietnamese;
    std::function<int32_t()> body;
    int32_t code;
    std::u16string text;
};

TEST(Guard, EveryKindOfFailureBecomesACodeAndItsText) {
    // The code 5 must come back as -1, since a caller would take 5 for a result. In the UTF-8 row
    // the last four bytes are U+1F4C0, which needs two UTF-16 units, so the conversion must make a
    // surrogate pair.
    const FailureCase cases[] = {
        {"Error", false, [] { throw_error(ErrorCode::NotFound, u"Item not found in the image."); return 0; }, -6,
         u"Item not found in the image."},
        {"cancelled, Vietnamese", true, [] { throw_cancelled(); return 0; }, -2, u"Đã huỷ thao tác."},
        {"Error with a code that reads as success", false, [] { throw_error(5, u"odd"); return 0; }, -1, u"odd"},
        {"bad_alloc", false, []() -> int32_t { throw std::bad_alloc(); }, -1, u"Out of memory."},
        {"bad_alloc, Vietnamese", true, []() -> int32_t { throw std::bad_alloc(); }, -1, u"Không đủ bộ nhớ."},
        {"std::exception with UTF-8 text", false,
         []() -> int32_t { throw std::runtime_error("Không mở được \xe2\x80\x9cx\xe2\x80\x9d \xf0\x9f\x93\x80"); },
         -1, u"Không mở được \u201cx\u201d \U0001F4C0"},
        {"std::exception without text", false, []() -> int32_t { throw NoText(); }, -1,
         u"Unexpected internal error."},
        {"anything else", false, []() -> int32_t { throw Stray(); }, -1, u"Unexpected internal error."},
        {"anything else, Vietnamese", true, []() -> int32_t { throw 42; }, -1, u"Lỗi nội bộ không xác định."},
        {"null argument", false, [] { require(static_cast<const char16_t*>(nullptr)); return 0; }, -3,
         u"Invalid argument."},
        {"null argument, Vietnamese", true,
         [] {
             int value = 0;
             // The first pointer is good and the second null, so this fails if only the first
             // argument is looked at.
             require(&value, static_cast<const int*>(nullptr));
             return 0;
         },
         -3, u"Tham số không hợp lệ."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the call and alive past both checks, so the row's language holds while
        // the text is made and read.
        LanguageGuard language(c.vietnamese);
        EXPECT_EQ(guarded_call(c.body), c.code);
        EXPECT_EQ(last_error(), c.text);
    }
}

TEST(Guard, SuccessReturnsTheBodysResultAndEmptiesTheText) {
    // Leaves a text behind on purpose; without it the empty text after the success below would
    // prove nothing.
    EXPECT_EQ(guarded_call([]() -> int32_t { throw_error(ErrorCode::IoError, u"earlier"); }), -4);
    ASSERT_EQ(last_error(), u"earlier");
    EXPECT_EQ(guarded_call([] { return int32_t{7}; }), 7);
    EXPECT_EQ(last_error(), u"");
    // Zero is a result like any other and comes back unchanged.
    EXPECT_EQ(guarded_call([] { return int32_t{0}; }), 0);
}

TEST(Guard, SixtyFourBitResultsAreNeverCut) {
    // 2^32 + 5 would come back as 5 through a 32-bit result.
    constexpr int64_t big = (int64_t{1} << 32) + 5;
    auto result = guarded_call([] { return big; });
    // The result type follows the body's. Narrowing it to 32 bits would stop the build here,
    // before any value is compared.
    static_assert(std::is_same_v<decltype(result), int64_t>);
    EXPECT_EQ(result, big);
    // Failure codes widen with their sign, so a caller of a 64-bit entry still sees -3 and not
    // 4294967293.
    EXPECT_EQ(guarded_call([]() -> int64_t { require(static_cast<const void*>(nullptr)); return big; }), int64_t{-3});
    EXPECT_EQ(guarded_call([]() -> int64_t { throw std::bad_alloc(); }), int64_t{-1});
}

// The text of a failure needs memory; when there is none, the result still
// comes back, with a static text, and the next call starts clean.
TEST(Guard, FailureIsReportedWhenItsTextCannotBeBuilt) {
    struct Case {
        const char* name;
        bool vietnamese;
        std::function<void()> raise;  // runs with allocation failing
        int32_t code;
        std::u16string text;
    };
    const Case cases[] = {
        {"std::exception", false,
         [] {
             // Built before the switch goes on, because the exception's own copy of the text needs
             // memory.
             std::runtime_error e("this text cannot be converted without memory");
             t_fail_allocations = true;
             // Copying a standard exception cannot throw, and the exception object itself is not
             // taken from operator new, so the throw works with allocation off. What fails is
             // converting the text, hence the out of memory message.
             throw e;
         },
         -1, u"Out of memory."},
        {"std::exception, Vietnamese", true,
         [] {
             std::runtime_error e("this text cannot be converted without memory");
             t_fail_allocations = true;
             throw e;
         },
         -1, u"Không đủ bộ nhớ."},
        {"bad_alloc", false,
         [] {
             t_fail_allocations = true;
             throw std::bad_alloc();
         },
         -1, u"Out of memory."},
        {"anything else", true,
         [] {
             // There is no text to convert here, so the general message is expected even without
             // memory, not the one about memory.
             t_fail_allocations = true;
             throw Stray();
         },
         -1, u"Lỗi nội bộ không xác định."},
        // An Error's own message is handed over, not copied.
        {"Error", false,
         [] {
             // The text is too long for a string's inner buffer, so any copy made on the way out
             // would have to allocate and would fail.
             Error e{-7, u"Access denied to a rather long path name, longer than any small buffer"};
             t_fail_allocations = true;
             // Moved into the exception object, which takes over the message's memory instead of
             // asking for more.
             throw std::move(e);
         },
         -7, u"Access denied to a rather long path name, longer than any small buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanguageGuard language(c.vietnamese);
        int32_t result = guarded_call([&] {
            c.raise();
            return int32_t{0};
        });
        // Must come before the checks: last_error() builds a string, and gtest allocates when it
        // reports.
        t_fail_allocations = false;
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(last_error(), c.text);
    }
    EXPECT_EQ(guarded_call([] { return int32_t{1}; }), 1);
    EXPECT_EQ(last_error(), u"");
}

TEST(Guard, ThreadsFailingAtOnceKeepTheirOwnTexts) {
    // The last body succeeds, so its thread must see an empty text while the other three hold
    // failures.
    const std::vector<std::function<int32_t()>> bodies = {
        []() -> int32_t { throw_error(ErrorCode::AccessDenied, u"first thread's failure"); },
        []() -> int32_t { throw std::runtime_error("second thread's failure"); },
        []() -> int32_t { throw std::bad_alloc(); },
        [] { return int32_t{3}; },
    };
    const std::u16string expected[] = {u"first thread's failure", u"second thread's failure", u"Out of memory.", u""};
    const int32_t codes[] = {-7, -1, -1, 3};
    // Sized for all four threads. Each one has to arrive, or the rest wait forever; that holds
    // because guarded_call catches what the bodies throw.
    std::barrier all_failed(static_cast<std::ptrdiff_t>(bodies.size()));
    // Sized up front and written by each thread at its own index only, so the threads need no
    // lock.
    std::vector<int32_t> results(bodies.size());
    std::vector<std::u16string> texts(bodies.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < bodies.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the rest, by
        // reference, outlives the threads thanks to the joins below.
        threads.emplace_back([&, i] {
            results[i] = guarded_call(bodies[i]);
            // Every thread has set its text before any reads its own.
            all_failed.arrive_and_wait();
            // Read on the thread that made the call: the text belongs to it, and the main thread
            // would see its own.
            texts[i] = qvx_last_error();
        });
    }
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_EQ(results[i], codes[i]) << "thread " << i;
        EXPECT_EQ(texts[i], expected[i]) << "thread " << i;
    }
}

// The tests set the answer: 1 cancels the work, 0 lets it go on.
struct CallbackLog {
    int calls = 0;
    int32_t answer = 0;
};

// The user pointer must lead to a CallbackLog, as it is cast without a check.
int32_t counting_callback(void* user, int64_t, int64_t, const char16_t*) {
    auto* log = static_cast<CallbackLog*>(user);
    ++log->calls;
    return log->answer;
}

TEST(Guard, ACallbackThatCancelsEndsTheCallWithMinusTwo) {
    CallbackLog log{0, 1};
    int32_t result = guarded_call([&] {
        Progress progress = progress_from(counting_callback, &log);
        progress.total = 10;
        progress.report(true);
        // Reached only if report() returns. A cancel has to leave by an exception, which
        // guarded_call turns into -2.
        ADD_FAILURE() << "the call went on after the cancel";
        return int32_t{0};
    });
    EXPECT_EQ(result, -2);
    EXPECT_EQ(last_error(), u"Operation cancelled.");
    EXPECT_EQ(log.calls, 1);
}

TEST(Guard, NullArgumentsFailBeforeAnyCallback) {
    CallbackLog log{0, 0};
    const char16_t* path = nullptr;
    int32_t result = guarded_call([&] {
        // Throws before the progress exists. Were it to let the null through, the callback would
        // be counted and the result would be 0.
        require(path);
        Progress progress = progress_from(counting_callback, &log);
        progress.report(true);
        return int32_t{0};
    });
    EXPECT_EQ(result, -3);
    EXPECT_EQ(log.calls, 0);
}

TEST(Arguments, NullTextReadsAsEmpty) {
    EXPECT_EQ(wstring_or_empty(nullptr), u"");
    EXPECT_EQ(wstring_or_empty(u"a\u00e9\U0001F4C0"), u"a\u00e9\U0001F4C0");
}

TEST(Arguments, TextOutCutsTerminatesAndReturnsTheFullLength) {
    struct Case {
        std::u16string text;
        int32_t capacity;
        std::u16string written;  // up to and with the NUL; empty: nothing written
    };
    const std::u16string face = u"ab\U0001F600";  // 4 units, a surrogate pair at the end
    // Capacity counts the NUL: "abc" with 3 gives "ab" and the NUL, with 4 the whole text. The
    // lengths are spelled out because a string built from a plain literal would end at its first
    // NUL and lose it.
    const Case cases[] = {
        {u"abc", -5, u""},
        {u"abc", 0, u""},
        {u"abc", 1, std::u16string(1, u'\0')},
        {u"abc", 3, std::u16string(u"ab\0", 3)},
        {u"abc", 4, std::u16string(u"abc\0", 4)},
        {u"abc", 100, std::u16string(u"abc\0", 4)},
        {u"", 1, std::u16string(1, u'\0')},
        // Room for three units would end inside the pair: the pair goes whole.
        {face, 4, std::u16string(u"ab\0", 3)},
        {face, 5, face + u'\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text of " << c.text.size() << " units, capacity " << c.capacity);
        // Eight units are enough even for capacity 100, since only the text and its NUL are
        // written.
        std::u16string buffer(8, u'#');
        EXPECT_EQ(text_out(c.text, buffer.data(), c.capacity), static_cast<int32_t>(c.text.size()));
        // The rest must still be '#', so a write past the NUL shows up.
        std::u16string expected = c.written + std::u16string(8 - c.written.size(), u'#');
        EXPECT_EQ(buffer, expected);
    }
    // A null buffer asks for the length, whatever the capacity says.
    EXPECT_EQ(text_out(u"abc", nullptr, 10), 3);
}

TEST(Arguments, RecordsToWriteIsTheSmallerOfCountAndCapacity) {
    // One element will do for rows with a count of 5: the address only stands for an array that is
    // not null.
    int array[1];
    struct Case {
        int32_t count;
        const void* array;
        int32_t capacity;
        int32_t write;
    } cases[] = {
        {5, nullptr, 10, 0}, {5, array, -1, 0}, {5, array, 0, 0}, {5, array, 2, 2},
        {5, array, 5, 5},    {5, array, 9, 5},  {0, array, 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(records_to_write(c.count, c.array, c.capacity), c.write)
            << c.count << " items, capacity " << c.capacity << (c.array ? "" : ", null array");
}

TEST(SystemEntries, AnswerWithoutTouchingTheLastError) {
    EXPECT_EQ(guarded_call([]() -> int32_t { throw_error(ErrorCode::NotFound, u"kept"); }), -6);
    EXPECT_EQ(qvx_is_winpe(), 0);
    // Depends on who runs the tests, so just the range is checked.
    int32_t admin = qvx_is_admin();
    EXPECT_TRUE(admin == 0 || admin == 1);
    // 2 turns Vietnamese on as well, so 1 is not the only value that does.
    qvx_set_vietnamese(2);
    EXPECT_TRUE(is_vietnamese());
    qvx_set_vietnamese(0);
    EXPECT_FALSE(is_vietnamese());
    qvx_set_log_callback(nullptr, nullptr);
    // Still the text of the failure at the top: none of the entries called since has emptied or
    // replaced it.
    EXPECT_EQ(last_error(), u"kept");
}

}  // namespace
}  // namespace qvx
