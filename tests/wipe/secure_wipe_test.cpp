// The wipe is not optimised away.
//
// A wipe is most at risk where its memory dies right after it: a memset
// followed by the release of the block is a dead store, and both g++ and
// clang++ at -O2 drop it when they can see it (in a scope they can see
// whole). In the library, secure_wipe is compiled on its own and the caller's
// compiler cannot look into it; here its definition is compiled into this
// translation unit, so the compiler may inline it into the code below and
// sees exactly that pattern: secret bytes, the wipe, delete. The block's bytes
// are read at the moment of release by the replaced operator delete
// (watched_heap.cpp, another translation unit the compiler cannot see into).
// A wipe without its compiler barrier fails this test in the optimised build
// (g++ 12 and clang++ 14 then drop the stores, and with them the block
// itself); unoptimised builds keep every store, so they pass it either way.
#include "common/secure_wipe.cpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "watched_heap.h"

namespace textcrypt {
namespace {

template <std::size_t Size> struct secret_block {
    unsigned char bytes[Size];
};

// Fills a block with secret bytes, wipes it and deletes it; returns what the
// block held when it was released. Not inlined into the test, so its body is
// the whole life of the block.
template <std::size_t Size> [[gnu::noinline]] std::string wipe_and_delete()
{
    test::watch_next_allocation(sizeof(secret_block<Size>));
    auto* const block = new secret_block<Size>;
    std::memset(block->bytes, 0x5E, Size);
    secure_wipe(block->bytes, Size);
    delete block;
    EXPECT_TRUE(test::watched_released());
    return test::watched_contents_at_release();
}

TEST(SecureWipe, ZerosSurviveTheReleaseThatFollows)
{
    EXPECT_EQ(wipe_and_delete<16>(), std::string(16, '\0'));
    EXPECT_EQ(wipe_and_delete<64>(), std::string(64, '\0'));
    EXPECT_EQ(wipe_and_delete<1030>(), std::string(1030, '\0')); // the size of an RC4 state
}

} // namespace
} // namespace textcrypt
