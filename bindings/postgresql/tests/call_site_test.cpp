// What a call site leaves on the heap: the copy of a pass phrase it replaces
// and, when it is destroyed (as its query's memory goes), its pass phrases and
// the bytes it decrypted last are wiped before their blocks are released
// (tests/wipe/watched_heap.h). And the room it asks the server to allocate for
// a form, which the server's rounding of an allocation would hide a byte short,
// the outcome of each way a form fails to decrypt, and that a slot never takes
// a raw key for a pass phrase of the same bytes.
#include <string>
#include <string_view>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "call_site.h"
#include "textcrypt.hpp"
#include "wipe/watched_heap.h"

namespace {

bool all_zero(const std::string& bytes)
{
    return bytes.find_first_not_of('\0') == std::string::npos;
}

// Pass phrases and texts long enough to live outside a string's own storage.
std::string const pass_phrase(100, 'p');
std::string const plain(1000, 't');

textcrypt_outcome use(textcrypt_site* site, const std::string& pass)
{
    return textcrypt_site_set_key(site, 0, pass.data(), pass.size());
}

TEST(CallSite, DestroyingItWipesItsPassPhrase)
{
    textcrypt::test::watch_next_allocation(pass_phrase.size() + 1);
    textcrypt_site* const site = textcrypt_site_create();
    ASSERT_EQ(use(site, pass_phrase), textcrypt_done);
    ASSERT_TRUE(textcrypt::test::watched_allocated());
    textcrypt_site_destroy(site);
    ASSERT_TRUE(textcrypt::test::watched_released());
    EXPECT_TRUE(all_zero(textcrypt::test::watched_contents_at_release()));
}

TEST(CallSite, ANewPassPhraseWipesTheOneItReplaces)
{
    textcrypt_site* const site = textcrypt_site_create();
    textcrypt::test::watch_next_allocation(pass_phrase.size() + 1);
    ASSERT_EQ(use(site, pass_phrase), textcrypt_done);
    ASSERT_TRUE(textcrypt::test::watched_allocated());
    ASSERT_EQ(use(site, std::string(300, 'q')), textcrypt_done); // outgrows its storage
    ASSERT_TRUE(textcrypt::test::watched_released());
    EXPECT_TRUE(all_zero(textcrypt::test::watched_contents_at_release()));
    textcrypt_site_destroy(site);
}

std::string const recipient = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";

textcrypt_outcome use_recipients(textcrypt_site* site, std::string_view recipients)
{
    return textcrypt_site_set_recipients(site, recipients.data(), recipients.size());
}

// Decrypting, and resealing, which decrypts into the same storage.
TEST(CallSite, DestroyingItWipesTheBytesItDecrypted)
{
    textcrypt::pass_phrase_key const key(pass_phrase);
    std::string const form = key.encrypt(plain);
    std::string probe; // decrypted as the site does, for the size of its block
    key.decrypt(form, probe);

    for (bool const reseal : {false, true}) {
        SCOPED_TRACE(reseal ? "reseal" : "decrypt");
        textcrypt_site* const site = textcrypt_site_create();
        ASSERT_EQ(use(site, pass_phrase), textcrypt_done);
        ASSERT_EQ(use_recipients(site, recipient), textcrypt_done);
        textcrypt::test::watch_next_allocation(probe.capacity() + 1);
        const char* result = nullptr;
        size_t size = 0;
        if (reseal) {
            ASSERT_EQ(textcrypt_site_reseal(site, 0, form.data(), form.size(), &result, &size),
                      textcrypt_done);
            EXPECT_EQ(std::string_view(result, size).find(plain.substr(0, 16)),
                      std::string_view::npos);
        } else {
            ASSERT_EQ(textcrypt_site_decrypt(site, 0, form.data(), form.size(), &result, &size),
                      textcrypt_done);
            ASSERT_EQ(std::string(result, size), plain);
        }
        ASSERT_TRUE(textcrypt::test::watched_allocated());
        textcrypt_site_destroy(site);
        ASSERT_TRUE(textcrypt::test::watched_released());
        EXPECT_TRUE(all_zero(textcrypt::test::watched_contents_at_release()));
    }
}

// The recipients a site holds are those of the text it was given last; a
// refusal is the library's message, and leaves the site none to seal for.
TEST(CallSite, RecipientsAreThoseOfTheLastTextAndRefusedInTheLibrarysWords)
{
    std::string const form = textcrypt::pass_phrase_key(pass_phrase).encrypt("text");
    textcrypt_site* const site = textcrypt_site_create();
    ASSERT_EQ(use(site, pass_phrase), textcrypt_done);
    auto const sealed_size = [&] {
        const char* file = nullptr;
        size_t size = 0;
        textcrypt_outcome const outcome =
            textcrypt_site_reseal(site, 0, form.data(), form.size(), &file, &size);
        return outcome == textcrypt_done ? size : 0;
    };
    ASSERT_EQ(use_recipients(site, recipient), textcrypt_done);
    std::size_t const one = sealed_size();
    ASSERT_EQ(use_recipients(site, "# two\n" + recipient + "\n" + recipient + "\n"),
              textcrypt_done);
    EXPECT_GT(sealed_size(), one);
    ASSERT_EQ(use_recipients(site, recipient), textcrypt_done);
    EXPECT_EQ(sealed_size(), one);

    ASSERT_EQ(use_recipients(site, recipient + "\nssh-ed25519 AAAA"), textcrypt_refused_recipient);
    EXPECT_EQ(std::string(textcrypt_site_refusal(site)).rfind("line 2: an SSH public key", 0), 0u)
        << textcrypt_site_refusal(site);
    EXPECT_EQ(sealed_size(), 0u);
    // The text refused before is not taken for parsed when it comes again.
    EXPECT_EQ(use_recipients(site, recipient + "\nssh-ed25519 AAAA"), textcrypt_refused_recipient);
    textcrypt_site_destroy(site);
}

// textcrypt_form_value_size is what the server allocates for a form, to the
// byte: its header, which encrypting leaves alone, the form and its NUL, and
// not one byte beyond (palloc rounds a request up, so a count a byte short
// would go unseen in the server).
TEST(CallSite, EncryptingFillsExactlyTheValueOfTheForm)
{
    textcrypt::pass_phrase_key const key(pass_phrase);
    textcrypt_site* const site = textcrypt_site_create();
    ASSERT_EQ(use(site, pass_phrase), textcrypt_done);
    std::size_t const header = textcrypt_value_header_size;
    ASSERT_EQ(header, 4u); // VARHDRSZ
    std::string const guard(16, '\x5a');
    // Forms short of a line, a full line with its CR LF, and one character
    // into the next (a line holds 57 bytes: a text of 56 and its NUL).
    for (std::size_t const size : {0, 1, 2, 3, 55, 56, 57, 58, 112, 113, 1000}) {
        SCOPED_TRACE("a text of " + std::to_string(size) + " bytes");
        std::string const text(size, 't');
        std::string const form = key.encrypt(text);
        std::size_t const value_size = textcrypt_form_value_size(size);
        ASSERT_EQ(value_size, header + form.size() + 1);
        std::string buffer = std::string(value_size, '\x5a') + guard;
        ASSERT_EQ(textcrypt_site_encrypt(site, 0, text.data(), size, buffer.data()),
                  textcrypt_done);
        EXPECT_EQ(buffer.substr(0, header), guard.substr(0, header));
        EXPECT_EQ(buffer.substr(header, value_size - header), form + '\0');
        EXPECT_EQ(buffer.substr(value_size), guard);
    }
    textcrypt_site_destroy(site);
    std::size_t const longest = textcrypt::pass_phrase_key::max_text_size;
    EXPECT_EQ(textcrypt_form_value_size(longest),
              header + textcrypt::pass_phrase_key::form_length(longest) + 1);
    EXPECT_EQ(textcrypt_form_value_size(longest + 1), 0u);
}

// Each way a form fails to decrypt has its outcome, for the server's error:
// a wrong pass phrase is undecryptable, a form that holds a NUL (damage)
// holds a zero byte, a form one byte longer than the library takes (a view of a read-only
// mapping of zero pages, which costs no memory) is too long, for the server's
// program_limit_exceeded.
TEST(CallSite, FormsThatDoNotDecryptHaveTheirOutcomes)
{
    std::size_t const longest = textcrypt_max_form_size();
    ASSERT_EQ(longest, textcrypt::pass_phrase_key::max_form_size);
    void* const zeros =
        mmap(nullptr, longest + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    std::string const form = textcrypt::pass_phrase_key("other").encrypt(plain);
    struct {
        const char* what;
        std::string_view form;
        textcrypt_outcome outcome;
    } const cases[] = {
        {"under a wrong pass phrase", form, textcrypt_undecryptable},
        {"holding a NUL", std::string_view("AAAA\0AAAA", 9), textcrypt_holds_zero_byte},
        {"too long", std::string_view(static_cast<const char*>(zeros), longest + 1),
         textcrypt_too_long},
    };
    textcrypt_site* const site = textcrypt_site_create();
    ASSERT_EQ(use(site, pass_phrase), textcrypt_done);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const char* text = nullptr;
        size_t size = 0;
        EXPECT_EQ(textcrypt_site_decrypt(site, 0, c.form.data(), c.form.size(), &text, &size),
                  c.outcome);
    }
    textcrypt_site_destroy(site);
    munmap(zeros, longest + 1);
}

// A slot that held a pass phrase and then gets a raw key of the same bytes (or
// the other way round) works out the other key: the two are different keys.
// Another size is refused, and leaves no key to encrypt under.
TEST(CallSite, ARawKeyIsNotAPassPhraseOfTheSameBytes)
{
    std::string const bytes = "SECRE";
    std::string const as_pass_phrase = textcrypt::pass_phrase_key(bytes).encrypt("text");
    std::string const as_raw_key = textcrypt::pass_phrase_key::from_raw_key(bytes).encrypt("text");
    ASSERT_NE(as_pass_phrase, as_raw_key);
    auto form_under = [](textcrypt_site* site) {
        std::string value(textcrypt_form_value_size(4), '\0');
        EXPECT_EQ(textcrypt_site_encrypt(site, 0, "text", 4, value.data()), textcrypt_done);
        value.pop_back();
        return value.substr(textcrypt_value_header_size);
    };
    textcrypt_site* const site = textcrypt_site_create();
    ASSERT_EQ(use(site, bytes), textcrypt_done);
    EXPECT_EQ(form_under(site), as_pass_phrase);
    ASSERT_EQ(textcrypt_site_set_raw_key(site, 0, bytes.data(), bytes.size()), textcrypt_done);
    EXPECT_EQ(form_under(site), as_raw_key);
    ASSERT_EQ(use(site, bytes), textcrypt_done);
    EXPECT_EQ(form_under(site), as_pass_phrase);

    for (std::string const wrong : {"", "SECR", "SECRET"}) {
        ASSERT_EQ(use(site, bytes), textcrypt_done);
        EXPECT_EQ(textcrypt_site_set_raw_key(site, 0, wrong.data(), wrong.size()),
                  textcrypt_wrong_key_size);
        char form[16];
        EXPECT_EQ(textcrypt_site_encrypt(site, 0, "text", 4, form), textcrypt_failed);
    }
    textcrypt_site_destroy(site);
}

} // namespace
