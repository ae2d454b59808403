// Secrets are wiped before their memory goes back to the heap or out of use:
// the key material of a pass_phrase_key (its RC4 state and keystream made
// ahead), a string cleared with secure_clear, the storage that decrypt gives
// up when it needs more or leaves spare, the RC4 state of a keystream cursor,
// the storage the wiping string helpers give up, what a key cache held, and
// the text age_reseal decrypts before it seals it.
// The blocks' bytes are read at the moment of release (watched_heap.h).
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "cxx/key_material.h"
#include "textcrypt.hpp"
#include "textcrypt_age.hpp"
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

// The whole capacity, also when the string was shortened since it held more
// (the tool's reused strings are in that state).
TEST(ReleasedSecrets, SecureClearedStringLeavesNoCopyBehind)
{
    constexpr std::size_t length = 200; // beyond the in-object storage
    for (std::size_t kept : {length, std::size_t{20}, std::size_t{0}}) {
        SCOPED_TRACE("size " + std::to_string(kept) + " of capacity " + std::to_string(length));
        test::watch_next_allocation(length + 1);
        {
            std::string secret(length, 's');
            ASSERT_TRUE(test::watched_allocated());
            secret.resize(kept);
            secure_clear(secret);
        }
        ASSERT_TRUE(test::watched_released());
        EXPECT_TRUE(all_zero(characters(test::watched_contents_at_release())));
    }
}

// Each way the wiping string helpers give up a string's storage, and a
// wiped_string going out of scope, leaves none of the secret in it; what
// they keep holds the secret still.
TEST(ReleasedSecrets, WipingStringHelpersLeaveNoCopyInStorageTheyGiveUp)
{
    constexpr std::size_t length = 200; // beyond the in-object storage
    std::string const secret(length, 's');
    struct {
        const char* what;
        void (*give_up)(std::string&);
        std::string kept;
    } const cases[] = {
        {"reserve_wiped", [](std::string& s) { reserve_wiped(s, 2 * length); }, secret},
        {"append_wiped", [](std::string& s) { append_wiped(s, "+"); }, secret + "+"},
        {"release_wiped", [](std::string& s) { release_wiped(s); }, ""},
        {"the wiped_string's end", [](std::string&) {}, secret},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::watch_next_allocation(length + 1);
        {
            wiped_string s;
            s.bytes.assign(secret);
            ASSERT_TRUE(test::watched_allocated());
            c.give_up(s.bytes);
            EXPECT_EQ(s.bytes, c.kept);
        }
        ASSERT_TRUE(test::watched_released());
        EXPECT_TRUE(all_zero(characters(test::watched_contents_at_release())));
    }
}

// A key cache keeps its key while the pass phrase stays the same, and wipes
// the key material and its copy of the pass phrase when another pass phrase
// replaces them and when it goes.
TEST(ReleasedSecrets, KeyCacheWipesWhatItReplacesAndWhatItHeldWhenItGoes)
{
    std::string const pass_phrase(100, 'p'); // beyond the in-object storage
    std::string const longer(300, 'q');      // beyond the first one's storage
    struct {
        const char* what;
        std::size_t block;
    } const kept[] = {
        {"the key material", sizeof(key_material)},
        {"the pass phrase's copy", pass_phrase.size() + 1},
    };
    for (const auto& k : kept) {
        SCOPED_TRACE(k.what);
        {
            key_cache cache;
            test::watch_next_allocation(k.block);
            cache.for_pass_phrase(pass_phrase);
            ASSERT_TRUE(test::watched_allocated());
            cache.for_pass_phrase(pass_phrase);
            EXPECT_FALSE(test::watched_released()) << "kept for the same pass phrase";
            cache.for_pass_phrase(longer);
            ASSERT_TRUE(test::watched_released()) << "replaced";
            EXPECT_TRUE(all_zero(test::watched_contents_at_release()));
        }
        test::watch_next_allocation(k.block);
        {
            key_cache cache;
            cache.for_pass_phrase(pass_phrase);
            ASSERT_TRUE(test::watched_allocated());
        }
        ASSERT_TRUE(test::watched_released()) << "with the cache";
        EXPECT_TRUE(all_zero(test::watched_contents_at_release()));
    }
}

// A string encrypted into itself that must grow gives up the storage that
// held the text.
TEST(ReleasedSecrets, EncryptIntoItsOwnTextWipesTheStorageItOutgrows)
{
    pass_phrase_key const key("alias");
    constexpr std::size_t length = 200;
    test::watch_next_allocation(length + 1);
    std::string s(length, 't');
    ASSERT_TRUE(test::watched_allocated());
    key.encrypt(s, s);
    ASSERT_TRUE(test::watched_released());
    EXPECT_TRUE(all_zero(characters(test::watched_contents_at_release())));
    EXPECT_EQ(s, key.encrypt(std::string(length, 't')));
}

// A text past the keystream made ahead takes the RC4 state on: the state that
// makes the keystream of every later text under the pass phrase. The cursor's
// storage, once it is destroyed, holds nothing but its reference to the
// material and its count.
TEST(ReleasedSecrets, KeystreamCursorWipesItsStateWhenItGoes)
{
    key_material material;
    const std::uint8_t rc4_key[16] = {0x5e, 0xc2, 0xe7};
    make_key_material(&material, rc4_key, sizeof rc4_key);
    for (std::size_t length : {std::size_t{1025}, std::size_t{5000}}) {
        SCOPED_TRACE("text of " + std::to_string(length));
        std::string text(length, 't');
        alignas(keystream_cursor) unsigned char storage[sizeof(keystream_cursor)] = {};
        auto* const cursor = new (storage) keystream_cursor(material);
        cursor->apply(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
        cursor->~keystream_cursor();
        std::size_t nonzero = 0;
        for (unsigned char byte : storage) nonzero += byte != 0;
        EXPECT_LE(nonzero, sizeof(void*) + sizeof(std::size_t));
    }
    secure_wipe(&material, sizeof material);
}

// Decrypting into a string whose storage suffices: a long text, then a short
// one, leaves nothing of the long one in the spare capacity.
TEST(ReleasedSecrets, DecryptLeavesNoEarlierTextInTheSpareCapacity)
{
    pass_phrase_key const key("reuse");
    std::string const long_text(1000, 'L');
    std::string bytes;
    key.decrypt(key.encrypt(long_text), bytes);
    ASSERT_EQ(bytes, long_text + '\0');
    for (std::size_t length : {std::size_t{900}, std::size_t{50}, std::size_t{0}}) {
        SCOPED_TRACE("then a text of " + std::to_string(length));
        key.decrypt(key.encrypt(long_text), bytes);
        key.decrypt(key.encrypt(std::string(length, 's')), bytes);
        ASSERT_EQ(bytes, std::string(length, 's') + '\0');
        std::string_view const spare(bytes.data() + bytes.size(),
                                     long_text.size() + 1 - bytes.size());
        EXPECT_EQ(spare.find('L'), std::string_view::npos);
    }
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

// RC4 written out plainly (RFC 6229's algorithm): the permutation of the RC4
// key of raw key `index` (5 bytes, 11 zeros) after `steps` keystream bytes.
std::string rc4_permutation(std::uint64_t index, std::size_t steps)
{
    unsigned char s[256], key[16] = {};
    for (unsigned b = 0; b < 5; ++b) key[b] = static_cast<unsigned char>(index >> (8 * (4 - b)));
    for (unsigned k = 0; k < 256; ++k) s[k] = static_cast<unsigned char>(k);
    for (unsigned k = 0, j = 0; k < 256; ++k) {
        j = (j + s[k] + key[k % 16]) % 256;
        std::swap(s[k], s[j]);
    }
    for (unsigned n = 0, i = 0, j = 0; n < steps; ++n) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
    }
    return std::string(reinterpret_cast<char*>(s), sizeof s);
}

// A search whose range ends with the key of its one form, so that the key's
// permutation is the last the kernel leaves in its scratch, and the key's
// keystream and text the last its full check leaves in the worker's: each
// worker wipes all three before giving them back.
TEST(ReleasedSecrets, AKeySearchWorkerWipesItsScratch)
{
    constexpr std::uint64_t planted = 0x3c00112237; // the eighth key of its batch
    std::string const text = "the text of a key that a search finds";
    raw_key_bytes const raw = raw_key_of_index(planted);
    std::string const form =
        decode_form(pass_phrase_key::from_raw_key({raw.data(), raw.size()}).encrypt(text));
    std::string keystream = form;
    for (std::size_t b = 0; b < text.size(); ++b) keystream[b] ^= text[b];
    struct {
        const char* what;
        std::string pattern;
    } const secrets[] = {
        {"the kernel's permutation", rc4_permutation(planted, form.size())},
        {"the full check's keystream", keystream.substr(8, 24)},
        {"the full check's text", text},
    };
    for (const auto& secret : secrets) {
        SCOPED_TRACE(secret.what);
        std::vector<std::uint64_t> found;
        key_search_options options;
        options.jobs = 1;
        options.on_key = [&](const found_key& key) { found.push_back(key.index); };
        test::look_for_in_releases(secret.pattern);
        search_keys({form}, planted - 7, planted + 1, options);
        int const holding = test::releases_holding_pattern();
        test::look_for_in_releases({});
        EXPECT_EQ(found, std::vector<std::uint64_t>{planted});
        EXPECT_EQ(holding, 0);
    }
}

// Memory running out on a worker thread ends the search with std::bad_alloc,
// never with a range reported searched that was not.
TEST(ReleasedSecrets, AKeySearchWorkersBadAllocComesOut)
{
    key_search_options options;
    options.jobs = 2;
    test::fail_allocations_off_this_thread(true);
    EXPECT_THROW(search_keys({"\x12\x34\x56"}, 0, 1 << 20, options), std::bad_alloc);
    test::fail_allocations_off_this_thread(false);
}

TEST(ReleasedSecrets, AgeResealWipesTheTextItDecrypted)
{
    pass_phrase_key const key("reseal");
    std::string const form = key.encrypt(std::string(300, 'r'));
    // The block decrypt_text takes for this form.
    std::string probe;
    ASSERT_TRUE(key.decrypt_text(form, probe));
    std::size_t const block = probe.capacity() + 1;
    secure_clear(probe);

    // The recipient of c2sp.org/age's example identity.
    age_recipients const recipients = {
        parse_age_recipient("age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj")};
    test::watch_next_allocation(block);
    std::optional<std::string> const sealed = age_reseal(key, form, recipients);
    ASSERT_TRUE(sealed);
    ASSERT_TRUE(test::watched_allocated());
    ASSERT_TRUE(test::watched_released());
    EXPECT_TRUE(all_zero(characters(test::watched_contents_at_release())));
}

} // namespace
} // namespace textcrypt
