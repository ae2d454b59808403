// A cipher run and the exports against the recording fakes: what is called,
// in which order, with which arguments, and what is released when any step
// fails.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/pass_phrase_cipher.h"
#include "fakes/recording.h"
#include "support/exports.h"

namespace textcrypt {
namespace {

using fake::step;
using test::call_export;
using test::junk;

// Expected lines of the fake service's log, compared as exact text. Handles are numbered in order
// of creation and start again with each reset_service, so every run has ctx#1, hash#2 and key#3. A
// failed acquisition uses up no number: the context got at the second try is still ctx#1.
const std::string acquire = R"(acquire(null, "Microsoft Base Cryptographic Provider v1.0", 1, 0x0))";
const std::string acquire_new = R"(acquire(null, "Microsoft Base Cryptographic Provider v1.0", 1, 0x8))";
const std::string create_hash = "create_hash(ctx#1, 0x8003, 0, 0x0)";
const std::string hash_data = R"(hash_data(hash#2, "pass", 4, 0x0))";
const std::string derive_key = "derive_key(ctx#1, 0x6801, hash#2, 0x1)";
// Size 6 is "secrt" with its NUL. Room 1034 is both the array of the direct run below and the
// scratch block of text_to_crypto for five characters, so one string serves both tests.
const std::string encrypt = "encrypt(key#3, 0, 1, 0x0, size 6, room 1034)";
const std::string decrypt = "decrypt(key#3, 0, 1, 0x0, size 6)";
const std::string destroy_hash = "destroy_hash(hash#2)";
const std::string destroy_key = "destroy_key(key#3)";
const std::string release = "release(ctx#1, 0x0)";

// One scenario: the steps the fake is told to fail, whether the run then reports success, and the
// complete log it must leave.
struct run_case {
    const char* name;
    std::vector<step> failing;
    bool succeeds;
    std::vector<std::string> calls; // "cipher" stands for encrypt or decrypt
};

// Each failing step still appears in the log, since it was tried, but its handle is never
// released: when key derivation fails, destroy_hash and release follow without destroy_key. The
// hash goes before the key, and the context last.
const run_case run_cases[] = {
    {"every step succeeds", {}, true,
     {acquire, create_hash, hash_data, derive_key, "cipher", destroy_hash, destroy_key, release}},
    {"first acquisition fails, second creates the container", {step::first_acquire}, true,
     {acquire, acquire_new, create_hash, hash_data, derive_key, "cipher", destroy_hash, destroy_key,
      release}},
    {"both acquisitions fail", {step::first_acquire, step::second_acquire}, false,
     {acquire, acquire_new}},
    {"hash creation fails", {step::create_hash}, false, {acquire, create_hash, release}},
    {"hashing fails", {step::hash_data}, false,
     {acquire, create_hash, hash_data, destroy_hash, release}},
    {"key derivation fails", {step::derive_key}, false,
     {acquire, create_hash, hash_data, derive_key, destroy_hash, release}},
    {"the cipher fails", {step::cipher}, false,
     {acquire, create_hash, hash_data, derive_key, "cipher", destroy_hash, destroy_key, release}},
};

// Runs the table once per direction, since both directions share every step but the cipher call.
TEST(CipherRun, CallsInOrderAndReleasesExactlyWhatItObtained)
{
    for (bool encrypting : {true, false}) {
        for (const auto& c : run_cases) {
            SCOPED_TRACE(std::string(encrypting ? "encrypt: " : "decrypt: ") + c.name);
            fake::reset_service(c.failing);
            std::uint8_t data[1034] = {'s', 'e', 'c', 'r', 't', 0};
            crypt_dword size = 6;
            bool const ok = encrypting ? pass_phrase_encrypt("pass", data, &size, sizeof data)
                                       : pass_phrase_decrypt("pass", data, &size);
            EXPECT_EQ(ok, c.succeeds);
            std::vector<std::string> expected = c.calls;
            // Replaces the placeholder in this pass's copy, which leaves the table intact for the
            // other direction.
            for (auto& call : expected)
                if (call == "cipher") call = encrypting ? encrypt : decrypt;
            EXPECT_EQ(fake::service().calls, expected);
            EXPECT_EQ(fake::service().live_handles, 0);
            EXPECT_EQ(fake::service().errors, std::vector<std::string>{});
        }
    }
}

// Log index 2 is the hashing and 4 the cipher call, after acquire and create_hash at 0 and 1. An
// empty pass phrase and a size of 0 must still reach the service rather than being short-cut.
TEST(CipherRun, PassPhraseWithoutItsNulAndZeroLengthDataArePassedAsTheyAre)
{
    fake::reset_service();
    crypt_dword size = 0;
    std::uint8_t data[1] = {0};
    EXPECT_TRUE(pass_phrase_decrypt("", data, &size));
    EXPECT_EQ(fake::service().calls.at(2), R"(hash_data(hash#2, "", 0, 0x0))");
    EXPECT_EQ(fake::service().calls.at(4), "decrypt(key#3, 0, 1, 0x0, size 0)");
}

// The fake's cipher XORs with 0xA5, so the exports' form is the Base64 of the
// text and its NUL so masked, and every byte the block held differs from zero
// until it is wiped.
TEST(ExportsOverFakes, TextAndItsNulAreEncryptedInTheWholeScratchBlock)
{
    fake::reset_service();
    fake::reset_heap();
    std::string const after = call_export(text_to_crypto, "pass", "secrt", 20);
    // For example 's', 0x73, becomes 0xD6 and the NUL becomes 0xA5; six masked bytes make eight
    // symbols without padding.
    EXPECT_EQ(std::string(after.c_str()), "1sDG19Gl"); // "secrt\0" XOR 0xA5
    EXPECT_EQ(fake::service().calls.at(4), encrypt);
    // One block, 2 * 5 + 1024: the form is written into the caller's buffer.
    EXPECT_EQ(fake::heap().allocated, (std::vector<std::size_t>{1034}));
    EXPECT_EQ(fake::heap().freed, (std::vector<std::size_t>{1034}));
    EXPECT_EQ(fake::heap().unwiped_blocks, 0);

    // A fresh log and heap record, so that index 4 and the allocation list below belong to the
    // decryption alone.
    fake::reset_service();
    fake::reset_heap();
    std::string const back = call_export(crypto_to_text, "pass", "1sDG19Gl", 20);
    // Five letters, the NUL that was encrypted with them, and one more NUL behind the six
    // decrypted bytes.
    EXPECT_EQ(back.substr(0, 7), std::string("secrt\0\0", 7));
    EXPECT_EQ(fake::service().calls.at(4), decrypt);
    // Again twice the input's length plus 1024, here for the eight characters of the form: 2 * 8 +
    // 1024.
    EXPECT_EQ(fake::heap().allocated, (std::vector<std::size_t>{1040}));
    EXPECT_EQ(fake::heap().live_blocks, 0);
    EXPECT_EQ(fake::heap().unwiped_blocks, 0);
}

TEST(ExportsOverFakes, EveryFailedStepGivesTheEmptyStringAndReleasesEverything)
{
    // failing_allocation is the index of the allocation to fail, counted from 0; -1 lets all
    // succeed.
    struct {
        const char* name;
        std::vector<step> failing_steps;
        int failing_allocation;
    } const cases[] = {
        {"no context", {step::first_acquire, step::second_acquire}, -1},
        {"hash creation", {step::create_hash}, -1},
        {"hashing", {step::hash_data}, -1},
        {"key derivation", {step::derive_key}, -1},
        {"cipher", {step::cipher}, -1},
        {"scratch block", {}, 0},
    };
    for (auto* function : {text_to_crypto, crypto_to_text}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(function == text_to_crypto ? "text_to_crypto: "
                                                                : "crypto_to_text: ") +
                         c.name);
            fake::reset_service(c.failing_steps);
            fake::reset_heap(c.failing_allocation);
            // One input suits both exports: it is plain text to one and eight Base64 symbols to
            // the other, so decryption also gets as far as the failing step.
            std::string const after = call_export(function, "pass", "c2VjcnQA", 40);
            EXPECT_EQ(after[0], '\0');
            // Only the first byte of the caller's 40 may change on failure; the other 39 keep
            // their filling.
            EXPECT_EQ(after.substr(1), junk(39));
            EXPECT_EQ(fake::heap().live_blocks, 0);
            EXPECT_EQ(fake::heap().unwiped_blocks, 0);
            EXPECT_EQ(fake::service().live_handles, 0);
            EXPECT_EQ(fake::service().errors, std::vector<std::string>{});
            // The scratch block is obtained before the service is first called, so without it the
            // log stays empty.
            if (c.failing_allocation == 0) {
                EXPECT_EQ(fake::service().calls.size(), 0u);
            }
        }
    }
}

} // namespace
} // namespace textcrypt
