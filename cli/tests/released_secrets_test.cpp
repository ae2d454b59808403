// Pass phrases and keys read by the tool, searched for in every heap block
// given back while they are read and once the caller has wiped its own
// copy: none may hold them, from a file, a descriptor or the environment.
// Nor may the blocks a recover state's keys give up as they grow.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "pass_phrase.h"
#include "raw_key.h"
#include "recover_state.h"
#include "textcrypt.hpp"
#include "watched_heap.h"

namespace textcrypt::cli {
namespace {

using textcrypt::test::look_for_in_releases;
using textcrypt::test::releases_holding_pattern;

// The blocks released since look_for_in_releases that held its pattern; it
// stops looking.
int releases_holding_secret()
{
    int const holding = releases_holding_pattern();
    look_for_in_releases("");
    return holding;
}

// A source of each kind holding `contents` (the environment: `value`).
class sources {
  public:
    sources(const std::string& contents, const std::string& value)
    {
        char name[] = "/tmp/textcrypt-released-XXXXXX";
        int const fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
        ::close(fd);
        path_ = name;
        EXPECT_EQ(::pipe(pipe_), 0);
        EXPECT_EQ(::write(pipe_[1], contents.data(), contents.size()),
                  static_cast<ssize_t>(contents.size()));
        ::close(pipe_[1]);
        ::setenv("TEXTCRYPT_RELEASED_TEST", value.c_str(), 1);
        all_ = {{secret_source::file, path_, -1},
                {secret_source::descriptor, "", pipe_[0]},
                {secret_source::environment, "TEXTCRYPT_RELEASED_TEST", -1}};
    }
    ~sources()
    {
        ::unlink(path_.c_str());
        ::close(pipe_[0]);
        ::unsetenv("TEXTCRYPT_RELEASED_TEST");
    }

    const std::vector<secret_source>& all() const { return all_; }

  private:
    std::string path_;
    int pipe_[2] = {-1, -1};
    std::vector<secret_source> all_;
};

TEST(ReleasedSecrets, PassPhrasesReadAreWipedFromEverySource)
{
    // Longer than a string holds in itself: its storage is on the heap.
    std::string const secret = "a pass phrase long enough to live on the heap";
    // A part of it, so that storage given up as the pass phrase grew is
    // searched too.
    std::string const part = secret.substr(0, 20);
    sources const given(secret + "\n", secret);
    for (const secret_source& source : given.all()) {
        look_for_in_releases(part);
        {
            std::string pass_phrase;
            read_pass_phrase(source, {"pass phrase", "", false, false}, {}, pass_phrase);
            EXPECT_EQ(pass_phrase, secret);
            secure_clear(pass_phrase);
        }
        EXPECT_EQ(releases_holding_secret(), 0) << source.kind;
    }
}

TEST(ReleasedSecrets, KeyLinesReadAreWipedFromEverySource)
{
    // Several keys, whose text is on the heap from every source.
    std::string const key = "4ffc47c2e0";
    raw_key_bytes const bytes = raw_key_of_index(0x4ffc47c2e0);
    for (const std::string& secret : {key, std::string(bytes.data(), bytes.size())}) {
        sources const given("0000000001\n" + key + "\n123456789A\n",
                            "0000000001 " + key + " 123456789A");
        for (const secret_source& source : given.all()) {
            look_for_in_releases(secret);
            {
                raw_key_list keys;
                read_raw_keys(source, {}, keys);
                EXPECT_EQ(keys.keys().size(), 3u);
            }
            EXPECT_EQ(releases_holding_secret(), 0) << source.kind << " " << secret.size();
        }
    }
}

TEST(ReleasedSecrets, ARecoverStatesKeysAreWipedAsTheyGrowAndGo)
{
    constexpr std::uint64_t first = 0x4ffc47c2e0; // the key the state holds first
    std::string pattern(sizeof first, '\0');
    std::memcpy(pattern.data(), &first, sizeof first);
    look_for_in_releases(pattern);
    {
        search_state state;
        for (std::uint64_t k = 0; k < 100; ++k) state.add_key(first + k);
        EXPECT_EQ(state.keys.size(), 100u);
    }
    EXPECT_EQ(releases_holding_secret(), 0);
}

} // namespace
} // namespace textcrypt::cli
