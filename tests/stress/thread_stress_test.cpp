// Sixteen threads call both exports and the C++ interface at once, each with
// its own buffers, and share one pass_phrase_key per pass phrase (its const
// members may run on any number of threads). Every result must equal the one
// worked out on a single thread beforehand; sealed age files, which are new
// each time, must all differ. Run under ThreadSanitizer too (scripts/check),
// which reports any data race the calls have between them.
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/exports.h"
#include "textcrypt.hpp"
#include "textcrypt_age.hpp"

namespace textcrypt {
namespace {

using test::call_export;

constexpr int thread_count = 16;
constexpr int rounds = 100;

struct stress_case {
    std::string pass;
    std::string text;
    std::string form;      // text_to_crypto's result, on one thread
    std::string decrypted; // crypto_to_text's result: the text and its NUL
};

std::vector<stress_case> make_cases()
{
    std::string high_bytes;
    for (int b = 128; b < 256; ++b) high_bytes.push_back(static_cast<char>(b));
    std::vector<std::string> const passes = {"", "p", "correct horse", high_bytes};
    std::vector<std::size_t> const lengths = {0, 1, 5, 56, 57, 300, 4000};
    std::vector<stress_case> cases;
    for (const auto& pass : passes) {
        for (std::size_t length : lengths) {
            std::string text(length, ' ');
            for (std::size_t i = 0; i < length; ++i)
                text[i] = static_cast<char>(1 + (i * 31 + pass.size()) % 255);
            std::string const form = call_export(text_to_crypto, pass, text, 2 * length + 64);
            cases.push_back(
                {pass, text, form.c_str(),
                 call_export(crypto_to_text, pass, form, length + 2).substr(0, length + 1)});
        }
    }
    return cases;
}

// The results that differ from the single thread's, in one thread's calls.
int run_calls(const std::vector<stress_case>& cases, const std::vector<pass_phrase_key>& keys,
              int thread)
{
    int wrong = 0;
    std::string bytes;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            std::size_t const at =
                (i * 7 + static_cast<std::size_t>(thread + round)) % cases.size();
            const stress_case& c = cases[at];
            const pass_phrase_key& key = keys[at];

            std::string form(c.form.size() + 1, '#');
            text_to_crypto(c.pass.c_str(), c.text.c_str(), form.data());
            wrong += form.compare(0, std::string::npos, c.form + '\0') != 0;

            std::string text(c.text.size() + 2, '#');
            crypto_to_text(c.pass.c_str(), c.form.c_str(), text.data());
            wrong += text.compare(0, c.text.size() + 1, c.decrypted) != 0 ||
                     text[c.text.size() + 1] != '\0';

            wrong += key.encrypt(c.text) != c.form;
            key.decrypt(c.form, bytes);
            wrong += bytes != c.decrypted;
        }
    }
    return wrong;
}

TEST(ThreadStress, SixteenThreadsGetTheSingleThreadedResults)
{
    std::vector<stress_case> const cases = make_cases();
    std::vector<pass_phrase_key> keys;
    for (const auto& c : cases) keys.emplace_back(c.pass);

    std::latch start(thread_count);
    std::vector<int> wrong(thread_count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait(); // all threads begin together
            wrong[t] = run_calls(cases, keys, t);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Each thread starts with its first use of libsodium (parsing the recipient),
// all at once, then seals texts under one shared key: every file has its
// size, and no two of them, across all threads, are the same.
TEST(ThreadStress, SixteenThreadsSealAgeFilesAtOnce)
{
    constexpr int seals = 20;
    pass_phrase_key const key("correct horse");
    std::string const form = key.encrypt("4711-0815");
    std::latch start(thread_count);
    std::vector<std::vector<std::string>> files(thread_count);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // The recipient of c2sp.org/age's example identity.
            age_recipients const recipients = parse_age_recipients(
                "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj");
            for (int n = 0; n < seals; ++n)
                files[t].push_back(age_reseal(key, form, recipients).value_or(""));
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> distinct;
    for (const auto& of_thread : files)
        for (const std::string& file : of_thread) {
            EXPECT_EQ(file.size(), age_sealed_size(9, 1));
            distinct.insert(file);
        }
    EXPECT_EQ(distinct.size(), std::size_t{thread_count} * seals);
}

} // namespace
} // namespace textcrypt
