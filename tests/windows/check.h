// Checks for the Windows test programs (GoogleTest is not at hand for the
// cross builds). A failed check prints where and what and counts; the run
// goes on, and the program's exit status is the verdict (check_verdict).
// Checks may fail on any thread.
#ifndef TEXTCRYPT_TESTS_WINDOWS_CHECK_H
#define TEXTCRYPT_TESTS_WINDOWS_CHECK_H

#include <string>
#include <string_view>

namespace wintest {

void report_failure(const char* file, int line, const std::string& what);

// Bytes as a C string literal would spell them, for messages.
std::string spelled(std::string_view bytes);

// Prints the number of failed checks under `program`; 0 when none failed, else 1.
int check_verdict(const char* program);

} // namespace wintest

#define CHECK(condition, context)                                                                  \
    do {                                                                                           \
        if (!(condition))                                                                          \
            wintest::report_failure(__FILE__, __LINE__,                                            \
                                    std::string(#condition) + " [" + (context) + "]");             \
    } while (0)

// Both sides are byte strings.
#define CHECK_BYTES(actual, expected, context)                                                     \
    do {                                                                                           \
        std::string const check_actual_(actual);                                                   \
        std::string const check_expected_(expected);                                               \
        if (check_actual_ != check_expected_)                                                      \
            wintest::report_failure(                                                               \
                __FILE__, __LINE__,                                                                \
                std::string(#actual) + " is " + wintest::spelled(check_actual_) + ", expected " +  \
                    wintest::spelled(check_expected_) + " [" + (context) + "]");                   \
    } while (0)

#endif
