// Secrets on the heap are wiped before their memory goes back to it: the key
// material of a pass_phrase_key (its RC4 state and keystream made ahead), a
// string cleared with secure_clear, and the storage that decrypt gives up when
// it needs more. The blocks' bytes are read at the moment of release
// (watched_heap.h).
#include <string>

#include <gtest/gtest.h>

#include "api/key_material.h"
#include "textcrypt.hpp"
#include "watched_heap.h"

namespace textcrypt {
namespace {

bool all_zero(const std::string& bytes)
{
    return bytes.find_first_not_of('\0') == std::string::npos;
}

// A string's block holds its capacity() characters and the place of the
// terminator behind them, which holds a NUL or was never written.
std::string characters(const std::string& block) { return block.substr(0, block.size() - 1); }

TEST(ReleasedSecrets, KeyMaterialIsWipedWhenTheKeyGoes)
{
    test::watch_next_allocation(sizeof(key_material));
    {
        pass_phrase_key const key("schedule");
        ASSERT_TRUE(test::watched_allocated());
        EXPECT_FALSE(key.encrypt("text").empty());
    }
    ASSERT_TRUE(test::watched_released());
    EXPECT_TRUE(all_zero(test::watched_contents_at_release()));
}

TEST(ReleasedSecrets, MoveAssignmentWipesTheMaterialItReplaces)
{
    pass_phrase_key key("kept");
    test::watch_next_allocation(sizeof(key_material));
    pass_phrase_key replaced("replaced");
    ASSERT_TRUE(test::watched_allocated());
    replaced = std::move(key);
    ASSERT_TRUE(test::watched_released());
    EXPECT_TRUE(all_zero(test::watched_contents_at_release()));
}

TEST(ReleasedSecrets, SecureClearedStringLeavesNoCopyBehind)
{
    constexpr std::size_t length = 200; // beyond the in-object storage
    test::watch_next_allocation(length + 1);
    {
        std::string secret(length, 's');
        ASSERT_TRUE(test::watched_allocated());
        secure_clear(secret);
    }
    ASSERT_TRUE(test::watched_released());
    EXPECT_TRUE(all_zero(characters(test::watched_contents_at_release())));
}

TEST(ReleasedSecrets, DecryptWipesTheStorageItOutgrows)
{
    pass_phrase_key const key("grow");
    std::string const short_text(50, 't');
    std::string const long_text(1000, 't');

    std::string bytes;
    test::watch_next_allocation(201);
    bytes.reserve(200); // room for decrypting the short text, not the long one
    ASSERT_TRUE(test::watched_allocated());
    key.decrypt(key.encrypt(short_text), bytes);
    ASSERT_EQ(bytes, short_text + '\0');
    ASSERT_FALSE(test::watched_released());
    key.decrypt(key.encrypt(long_text), bytes);
    ASSERT_TRUE(test::watched_released());
    EXPECT_TRUE(all_zero(characters(test::watched_contents_at_release())));
    EXPECT_EQ(bytes, long_text + '\0');
}

} // namespace
} // namespace textcrypt
