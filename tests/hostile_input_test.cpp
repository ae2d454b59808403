// The exports on hostile and extreme input: the smallest inputs, every byte
// value, texts of several MiB, sizes at the ends of the signed 32-bit counts,
// pass phrases of 4 GiB and more, and forms damaged in the ways stored
// ciphertexts get damaged.
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "encoding/base64.h"
#include "exports/scratch.h"
#include "support/exports.h"
#include "support/vectors.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

using test::call_export;
using test::decrypt;
using test::encrypt;
using test::junk;

TEST(HostileInput, EmptyAndOneByteInputs)
{
    std::string const smallest[] = {"", "\x01", "x", "\xff"};
    for (const auto& pass : smallest) {
        for (const auto& text : smallest) {
            SCOPED_TRACE("pass " + test::to_hex(pass) + ", text " + test::to_hex(text));
            std::string const form = encrypt(pass, text);
            EXPECT_EQ(form.size(), 4u); // one or two bytes: one group
            EXPECT_EQ(decrypt(pass, form), text);
        }
    }
    // A one-character form decodes to no bytes at all: the empty string, and
    // nothing else in the buffer changes.
    for (std::string const form : {"Q", "=", "\xff", " "}) {
        std::string const after = call_export(crypto_to_text, "pass", form, 10);
        EXPECT_EQ(after[0], '\0') << test::to_hex(form);
        EXPECT_EQ(after.substr(1), junk(9)) << test::to_hex(form);
    }
}

TEST(HostileInput, EveryByteValueInPassPhrasesAndTexts)
{
    std::string every_byte;
    for (int b = 1; b <= 255; ++b) every_byte.push_back(static_cast<char>(b));

    // Each byte value is a pass phrase of its own: a byte that ended or
    // shortened the pass phrase would make two of them give the same form.
    std::set<std::string> forms;
    for (char b : every_byte) {
        std::string const one(1, b);
        SCOPED_TRACE("byte " + test::to_hex(one));
        std::string const form = encrypt(one, "the same text");
        EXPECT_EQ(decrypt(one, form), "the same text");
        forms.insert(form);
        EXPECT_EQ(decrypt("pass", encrypt("pass", one)), one);
    }
    EXPECT_EQ(forms.size(), 255u);

    std::string const form = encrypt(every_byte, every_byte);
    EXPECT_EQ(form, pass_phrase_key(every_byte).encrypt(every_byte));
    EXPECT_EQ(decrypt(every_byte, form), every_byte);
}

TEST(HostileInput, TextOfSeveralMebibytesComesBack)
{
    std::string text(3 << 20, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(1 + i % 251);
    std::size_t const form_length = pass_phrase_key::form_length(text.size());

    std::string const after = call_export(text_to_crypto, "long", text, form_length + 1);
    std::string const form = after.substr(0, form_length);
    EXPECT_EQ(after[form_length], '\0');
    EXPECT_EQ(form, pass_phrase_key("long").encrypt(text));

    std::string const back = call_export(crypto_to_text, "long", form, text.size() + 2);
    EXPECT_TRUE(back.compare(0, text.size(), text) == 0);
    EXPECT_EQ(back.substr(text.size(), 2), std::string(2, '\0'));
    // One short, even at this size: the empty string.
    EXPECT_EQ(call_export(crypto_to_text, "long", form, text.size() + 1)[0], '\0');
}

// The sizes worked out ahead of any allocation, at the ends of the signed
// 32-bit counts, against the exact values worked out in 64-bit arithmetic
// (form lengths) or as L - ceil(L / 4), which cannot overflow (decoded bound).
TEST(HostileInput, SizeComputationsAtTheEndsOfTheCounts)
{
    auto form_length = [](std::uint64_t bytes) {
        std::uint64_t const symbols = (bytes + 2) / 3 * 4;
        return static_cast<std::size_t>(symbols + symbols / 76 * 2);
    };
    for (std::int32_t count : {1, 57, INT32_MAX - 1, INT32_MAX}) {
        EXPECT_EQ(base64_encoded_length(count), form_length(count)) << count;
    }
    std::size_t const largest_text = pass_phrase_key::max_text_size;
    EXPECT_EQ(pass_phrase_key::form_length(largest_text), form_length(largest_text + 1));
    EXPECT_THROW(pass_phrase_key::form_length(largest_text + 1), std::length_error);
    EXPECT_THROW(pass_phrase_key::form_length(SIZE_MAX), std::length_error);

    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                               std::size_t{INT32_MAX}, SIZE_MAX - 1, SIZE_MAX}) {
        std::size_t const exact = length - (length / 4 + (length % 4 != 0 ? 1 : 0));
        EXPECT_EQ(base64_decoded_bound(length), exact) << length;
    }
}

// The C++ interface takes exactly the inputs the exports take: the exports'
// scratch block exists up to their longest input and not one byte beyond,
// and the key refuses a text or form one byte longer (std::length_error)
// while it takes the longest one up to its content (here all NULs, which it
// refuses for what they are). The inputs are views of a read-only mapping of
// zero pages, which costs no memory.
TEST(HostileInput, TheKeyRefusesExactlyTheInputsTheExportsRefuse)
{
    std::size_t const longest = pass_phrase_key::max_text_size;
    ASSERT_EQ(pass_phrase_key::max_form_size, longest);
    std::size_t size = 0;
    EXPECT_TRUE(scratch_size(longest, &size));
    EXPECT_FALSE(scratch_size(longest + 1, &size));

    std::size_t const mapped = longest + 1;
    void* const zeros =
        mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    std::string_view const too_long(static_cast<const char*>(zeros), mapped);
    std::string_view const longest_input = too_long.substr(0, longest);

    pass_phrase_key const key("edge");
    EXPECT_THROW(key.encrypt(too_long), std::length_error);
    EXPECT_THROW(key.decrypt(too_long), std::length_error);
    EXPECT_THROW(key.encrypt(longest_input), std::invalid_argument);
    EXPECT_THROW(key.decrypt(longest_input), std::invalid_argument);
    munmap(zeros, mapped);
}

// A read-only string of more than 4 GiB of 'p' and its NUL at end(), costing
// 2 MiB of memory: one piece of a memory file mapped again and again, then a
// page of zeros. Empty (begin() null) where the address space or the mapping
// count does not allow it.
class mapped_long_string {
  public:
    static constexpr std::size_t piece = std::size_t{2} << 20;

    explicit mapped_long_string(std::size_t pieces) : size_(pieces * piece + page_)
    {
        // The first piece is written through its mapping, then every mapping
        // made read-only; the file's zero page behind the piece ends them.
        int const file = memfd_create("long string", MFD_CLOEXEC);
        if (file < 0) return;
        void* const reserved =
            mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        bool mapped = reserved != MAP_FAILED && ftruncate(file, piece + page_) == 0;
        if (mapped) {
            auto* const bytes = static_cast<char*>(reserved);
            void* const first =
                mmap(bytes, piece, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, file, 0);
            mapped = first != MAP_FAILED;
            if (mapped) std::memset(first, 'p', piece);
            for (std::size_t k = 1; mapped && k <= pieces; ++k) {
                std::size_t const length = k < pieces ? piece : page_;
                off_t const offset = k < pieces ? 0 : piece;
                mapped = mmap(bytes + k * piece, length, PROT_READ, MAP_SHARED | MAP_FIXED, file,
                              offset) != MAP_FAILED;
            }
            if (mapped) mprotect(bytes, piece, PROT_READ);
        }
        close(file);
        if (mapped)
            begin_ = static_cast<const char*>(reserved);
        else if (reserved != MAP_FAILED)
            munmap(reserved, size_);
    }
    ~mapped_long_string()
    {
        if (begin_ != nullptr) munmap(const_cast<char*>(begin_), size_);
    }
    mapped_long_string(const mapped_long_string&) = delete;
    mapped_long_string& operator=(const mapped_long_string&) = delete;

    const char* begin() const { return begin_; }
    const char* end() const { return begin_ + (size_ - page_); }

  private:
    std::size_t const page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t const size_; // after page_, which it needs
    const char* begin_ = nullptr;
};

// The provider takes the pass phrase's length as a 32-bit count: one of 4 GiB
// or more is refused, where a count cut to 32 bits would hash its first bytes
// alone (the pass phrase it would pass for is in the table). Each pass phrase
// ends at the mapping's NUL; its scans run over the same 2 MiB, in the cache.
TEST(HostileInput, PassPhrasesOfFourGibibytesOrMoreAreRefused)
{
#if SIZE_MAX <= UINT32_MAX
    GTEST_SKIP() << "needs a 64-bit address space";
#else
    std::size_t const four_gib = std::size_t{1} << 32;
    mapped_long_string const mapped(four_gib / mapped_long_string::piece + 1);
    if (mapped.begin() == nullptr) GTEST_SKIP() << "no room to map 4 GiB";

    struct {
        std::size_t length;
        std::string cut_to; // its first length mod 2^32 bytes
    } const cases[] = {{four_gib, ""}, {four_gib + 1, "p"}};
    std::string const text = "the text";
    for (const auto& c : cases) {
        SCOPED_TRACE("pass phrase of 4 GiB + " + std::to_string(c.length - four_gib));
        const char* const pass_phrase = mapped.end() - c.length;

        std::string buffer = junk(64);
        EXPECT_EQ(text_to_crypto(pass_phrase, text.c_str(), buffer.data()), buffer.data());
        EXPECT_EQ(buffer[0], '\0');

        std::string const form = encrypt(c.cut_to, text);
        buffer = junk(64);
        EXPECT_EQ(crypto_to_text(pass_phrase, form.c_str(), buffer.data()), buffer.data());
        EXPECT_EQ(buffer[0], '\0');

        EXPECT_THROW(pass_phrase_key(std::string_view(pass_phrase, c.length)), std::length_error);
    }
#endif
}

// decrypt_text refuses a form one byte longer than the exports take before it
// reads the form or writes the caller's buffer (the Python module refuses
// such forms itself, so only here does a dropped check show). The form is
// Base64 throughout (the mapping's 'p'), which the decoder would take, and
// the caller's room is far too small for what it would decode to.
TEST(HostileInput, DecryptTextRefusesFormsLongerThanTheExportsTake)
{
#if SIZE_MAX <= UINT32_MAX
    GTEST_SKIP() << "needs a 64-bit address space";
#else
    std::size_t const longest = pass_phrase_key::max_form_size;
    mapped_long_string const mapped(longest / mapped_long_string::piece + 1);
    if (mapped.begin() == nullptr) GTEST_SKIP() << "no room to map 1 GiB";
    std::string_view const too_long(mapped.end() - (longest + 1), longest + 1);
    ASSERT_EQ(too_long.front(), 'p');

    pass_phrase_key const key("edge");
    std::string const junk_room = junk(64);
    std::string room = junk_room;
    auto const length = key.decrypt_text(too_long, room.data());
    ASSERT_FALSE(length);
    EXPECT_EQ(length.kind(), failure::too_long);
    EXPECT_EQ(room, junk_room);

    std::string bytes = junk_room;
    auto const text = key.decrypt_text(too_long, bytes);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.kind(), failure::too_long);
    EXPECT_EQ(bytes, junk_room);
#endif
}

// Damage that stored forms suffer: characters added between the symbols,
// padding lost or added, groups of padding only.
TEST(HostileInput, DamagedFormsStillGiveTheText)
{
    std::string const text(100, 't'); // 101 bytes: two lines, the last group "xyz="
    std::string const form = encrypt("damage", text);
    ASSERT_EQ(form.back(), '=');
    ASSERT_NE(form[form.size() - 2], '=');

    for (int b = 1; b <= 255; ++b) {
        auto const c = static_cast<char>(b);
        if (std::string_view(base64_alphabet).find(c) != std::string_view::npos || c == '=')
            continue;
        std::string spread(1, c);
        for (char symbol : form) {
            spread += symbol;
            spread += c;
        }
        EXPECT_EQ(decrypt("damage", spread), text) << "foreign byte " << b;
    }

    std::string const unpadded = form.substr(0, form.size() - 1);
    std::string const first_group = form.substr(0, 4);
    std::string const rest = form.substr(4);
    struct {
        const char* name;
        std::string damaged;
    } const cases[] = {
        {"padding lost", unpadded},
        {"one = too many", form + "="},
        {"two = too many", form + "=="}, // an extra zero byte, behind the text's NUL
        {"a group of four =", form + "===="},
        {"groups of three and four = in the middle", first_group + "Q===" + "====" + rest},
    };
    for (const auto& c : cases) EXPECT_EQ(decrypt("damage", c.damaged), text) << c.name;
}

} // namespace
} // namespace textcrypt
