// The exports' real scratch heap (lib/exports/scratch_stdlib.cpp) and the
// builtin service's objects, watched as their blocks go back to the C heap.
// The test is linked with --wrap=free, so every free() of the library and of
// this file comes to __wrap_free first, which looks for a secret anywhere in
// the block before it is freed.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "builtin/base_provider_key.h"
#include "support/exports.h"

extern "C" void __real_free(void* block);

namespace {

// Written by the test before it watches, read by the wrapper, which must not
// allocate.
bool watching = false;
const std::string* secrets[3] = {};
int freed = 0;
int freed_holding_a_secret = 0;

} // namespace

extern "C" void __wrap_free(void* block)
{
    if (watching && block != nullptr) {
        ++freed;
        std::size_t const size = malloc_usable_size(block);
        for (const std::string* secret : secrets)
            if (secret != nullptr && memmem(block, size, secret->data(), secret->size()) != nullptr)
                ++freed_holding_a_secret;
    }
    __real_free(block);
}

namespace textcrypt {
namespace {

// The bytes of the RC4 key that `pass_phrase` gives that come from its hash
// value (the rest are zeros, which any block holds).
std::string key_bytes(const std::string& pass_phrase)
{
    base_provider_hash hash;
    base_provider_hash_init(&hash);
    base_provider_hash_data(&hash, reinterpret_cast<const std::uint8_t*>(pass_phrase.data()),
                            pass_phrase.size());
    std::uint8_t key[base_provider_rc4_key_size];
    base_provider_derive_rc4_key(&hash, key);
    return std::string(reinterpret_cast<char*>(key), base_provider_rc4_key_bytes_from_hash);
}

void watch(const std::string& pass_phrase, const std::string& text, const std::string& key = {})
{
    secrets[0] = &pass_phrase;
    secrets[1] = &text;
    secrets[2] = key.empty() ? nullptr : &key;
    freed = 0;
    freed_holding_a_secret = 0;
    watching = true;
}

void stop_watching()
{
    watching = false;
    secrets[0] = secrets[1] = secrets[2] = nullptr;
}

// The watch itself: a block that holds the text, freed here, is seen.
TEST(ScratchHeap, TheWatchSeesASecretInAFreedBlock)
{
    std::string const pass_phrase = "pass phrase of the watch";
    std::string const text = "a text left in a block";
    watch(pass_phrase, text);
    char* const block = static_cast<char*>(std::calloc(1, 100));
    ASSERT_NE(block, nullptr);
    std::memcpy(block + 30, text.data(), text.size());
    __asm__ __volatile__("" : : "r"(block) : "memory"); // keeps the copy, dead as it is
    std::free(block);
    stop_watching();
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(freed_holding_a_secret, 1);
}

// Each export frees its scratch block and the service's hash and key: none
// may hold the pass phrase, the text or the RC4 key. A decrypted text stays in
// the scratch block unless it is wiped; a text of more than 1 KiB takes a
// block beyond the heap's small sizes.
TEST(ScratchHeap, NoBlockAnExportFreesHoldsThePassPhraseOrTheText)
{
    std::string const pass_phrase = "scratch heap pass phrase";
    std::string const key = key_bytes(pass_phrase);
    for (std::size_t length : {std::size_t{40}, std::size_t{3000}}) {
        std::string const text = "a decrypted text " + std::string(length, 't');
        std::string const form = test::encrypt(pass_phrase, text);
        for (auto* function : {text_to_crypto, crypto_to_text}) {
            bool const encrypting = function == text_to_crypto;
            SCOPED_TRACE(std::string(encrypting ? "text_to_crypto" : "crypto_to_text") +
                         ", text of " + std::to_string(text.size()));
            std::string const& input = encrypting ? text : form;
            std::string buffer = test::junk(form.size() + 16);
            watch(pass_phrase, text, key);
            function(pass_phrase.c_str(), input.c_str(), buffer.data());
            stop_watching();
            EXPECT_EQ(std::string(buffer.c_str()), encrypting ? form : text);
            EXPECT_GE(freed, 3); // the hash, the key and the scratch block
            EXPECT_EQ(freed_holding_a_secret, 0);
        }
    }
}

} // namespace
} // namespace textcrypt
