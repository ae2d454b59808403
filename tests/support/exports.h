// Calling the exports the way a legacy caller does: a buffer filled with
// non-zero junk, whose length announces the room.
#ifndef TEXTCRYPT_TESTS_EXPORTS_H
#define TEXTCRYPT_TESTS_EXPORTS_H

#include <string>

#include <gtest/gtest.h>

#include "textcrypt.h"
#include "vectors.h"

namespace textcrypt::test {

using export_function = char* TEXTCRYPT_CALL(const char*, const char*, char*);

// The whole caller's buffer after the call: `room` bytes of junk on entry
// (its own NUL behind them is checked too). The export must return it.
inline std::string call_export(export_function* function, const std::string& pass_phrase,
                               const std::string& input, std::size_t room)
{
    std::string buffer = junk(room);
    char* const returned = function(pass_phrase.c_str(), input.c_str(), buffer.data());
    EXPECT_EQ(returned, buffer.data());
    EXPECT_EQ(buffer.c_str()[room], '\0') << "the caller's own NUL was overwritten";
    return buffer;
}

// The result as the caller sees it, with room to spare.
inline std::string encrypt(const std::string& pass_phrase, const std::string& text)
{
    return call_export(text_to_crypto, pass_phrase, text, 4 * text.size() + 64).c_str();
}

inline std::string decrypt(const std::string& pass_phrase, const std::string& form)
{
    return call_export(crypto_to_text, pass_phrase, form, form.size() + 64).c_str();
}

} // namespace textcrypt::test

#endif
