// The SQLite extension loaded by path into the real SQLite library, its
// results checked against the platform provider's vectors and, byte for byte,
// against text_to_crypto.
#include <iconv.h>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "database.h"
#include "support/exports.h"
#include "support/vectors.h"

namespace textcrypt {
namespace {

using namespace std::string_literals;
using test::blob;
using test::blob_value;
using test::error;
using test::from_hex;
using test::null;
using test::null_value;
using test::outcome;
using test::parameter;
using test::random_nonzero_bytes;
using test::read_vectors;
using test::text;
using test::text_value;

// Compared whole with what SQLite reports, so a change of wording in the extension must be made
// here too. Unlike the argument errors, it carries no function name, which lets one constant serve
// the pass-phrase and the raw-key functions.
constexpr char wrong_pass_phrase[] = "wrong pass phrase or damaged ciphertext";

// The error of a text function for bytes that are no UTF-8, naming the byte
// function to use instead.
outcome not_utf8(const std::string& function,
                 const std::string& bytes_function = "textcrypt_decrypt_bytes")
{
    return error(function + ": the decrypted text is not valid UTF-8 (its bytes are not shown; " +
                 bytes_function + " gives them as a BLOB)");
}

// Whether glibc's UTF-8 decoder takes `bytes` whole: the judge of the
// extension's own check.
bool utf8(const std::string& bytes)
{
    // UTF-32LE names its byte order, so the decoder writes no byte order mark and the output is
    // four bytes for each character.
    iconv_t const decoder = iconv_open("UTF-32LE", "UTF-8");
    EXPECT_NE(decoder, reinterpret_cast<iconv_t>(-1));
    // iconv takes a pointer to non-const characters and moves it along, hence the copy.
    std::string in = bytes;
    // A character takes at least one byte of input and gives four of output, so the buffer cannot
    // run out and a failure can only come from the input. The three bytes e0a080 have 16 bytes of
    // room and need 4.
    std::string out(4 * bytes.size() + 4, '\0');
    char* in_at = in.data();
    char* out_at = out.data();
    std::size_t in_left = in.size(), out_left = out.size();
    // A bad sequence and one cut off at the end both return -1: for 41e9 the 41 is converted, then
    // the lone e9 stops the call with one byte left. Empty input counts as whole.
    bool const whole = iconv(decoder, &in_at, &in_left, &out_at, &out_left) != std::size_t(-1);
    iconv_close(decoder);
    return whole && in_left == 0;
}

using Extension = test::extension_database;

TEST_F(Extension, PlatformProviderCiphertextsBothWaysAsTextAndAsBlob)
{
    // The three fields are hex and come in the order pass phrase, plain text, form. Hex lets them
    // hold tabs, line breaks and bytes that are not UTF-8.
    for (const auto& row : read_vectors("compat.tsv", 3)) {
        SCOPED_TRACE("compat.tsv line " + std::to_string(row.line));
        std::string const pass = from_hex(row.fields[0]);
        std::string const plain = from_hex(row.fields[1]);
        std::string const form = from_hex(row.fields[2]);
        // Plain texts that are not UTF-8 are kept in the run: they switch the expected results of
        // the two text decrypting functions, while the byte functions must still return them.
        bool const is_text = utf8(plain);
        // text and blob are the helper functions, called through `as`, so each vector runs once
        // with all its arguments bound as TEXT and once as BLOB. The expected type does not follow
        // the argument's: a form comes back as TEXT and decrypted bytes as a BLOB both times.
        for (auto as : {text, blob}) {
            EXPECT_EQ(value("SELECT textcrypt_encrypt(?, ?)", {as(pass), as(plain)}),
                      text_value(form));
            EXPECT_EQ(value("SELECT textcrypt_encrypt_bytes(?, ?)", {as(pass), as(plain)}),
                      text_value(form));
            EXPECT_EQ(value("SELECT textcrypt_decrypt(?, ?)", {as(pass), as(form)}),
                      is_text ? text_value(plain) : not_utf8("textcrypt_decrypt"));
            EXPECT_EQ(value("SELECT textcrypt_try_decrypt(?, ?)", {as(pass), as(form)}),
                      is_text ? text_value(plain) : null_value);
            EXPECT_EQ(value("SELECT textcrypt_decrypt_bytes(?, ?)", {as(pass), as(form)}),
                      blob_value(plain));
            EXPECT_EQ(value("SELECT textcrypt_try_decrypt_bytes(?, ?)", {as(pass), as(form)}),
                      blob_value(plain));
        }
    }
}

// Each row under a pass phrase of its own: no key is taken for another's.
TEST_F(Extension, PlatformProviderCiphertextsFromATableOfPassPhrases)
{
    execute("CREATE TABLE v(line INTEGER, pass BLOB, plain BLOB, form TEXT)");
    std::vector<outcome> plains, forms;
    for (const auto& row : read_vectors("compat.tsv", 3)) {
        std::string const plain = from_hex(row.fields[1]);
        std::string const form = from_hex(row.fields[2]);
        // An INSERT gives no rows, so success is an empty vector, while a failure would be a
        // vector with one error in it. The line number goes in as text because an integer
        // parameter binds 7 whatever it is given.
        EXPECT_EQ(rows("INSERT INTO v VALUES (?, ?, ?, ?)",
                       {text(std::to_string(row.line)), blob(from_hex(row.fields[0])), blob(plain),
                        text(form)}),
                  std::vector<outcome>{});
        plains.push_back(blob_value(plain));
        forms.push_back(text_value(form));
    }
    // One statement meets a different pass phrase from row to row, so a key held over from an
    // earlier row would show as a wrong value at that row's place in the list.
    EXPECT_EQ(rows("SELECT textcrypt_decrypt_bytes(pass, form) FROM v ORDER BY line"), plains);
    EXPECT_EQ(rows("SELECT textcrypt_encrypt(pass, plain) FROM v ORDER BY line"), forms);
}

TEST_F(Extension, SameFormsAsTextToCryptoForRandomPassPhrasesAndTexts)
{
    // The fixed seed gives the same inputs on every run, so the round number in the trace is
    // enough to find a failing case again.
    std::mt19937 random(5150);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string const pass = random_nonzero_bytes(random, 40);
        std::string const new_pass = random_nonzero_bytes(random, 40);
        // Texts across the form's line breaks and beyond the keystream the key
        // makes ahead (1 KiB).
        std::string const plain = random_nonzero_bytes(random, round % 10 == 0 ? 3000 : 200);
        // The library's own encryption is the reference. The form depends on nothing but the pass
        // phrase and the text, with no random part, which is why whole forms can be compared.
        std::string const form = test::encrypt(pass, plain);
        EXPECT_EQ(value("SELECT textcrypt_encrypt(?, ?)", {blob(pass), blob(plain)}),
                  text_value(form));
        // The byte function is used because random bytes are seldom valid UTF-8, and
        // textcrypt_decrypt would refuse them.
        EXPECT_EQ(value("SELECT textcrypt_decrypt_bytes(?, ?)", {blob(pass), text(form)}),
                  blob_value(plain));
        // Rekeying must end in the very form that encrypting the plain text directly under the new
        // pass phrase gives, so the result shows no trace of the old one.
        for (std::string const function : {"textcrypt_rekey", "textcrypt_rekey_bytes"})
            EXPECT_EQ(
                value("SELECT " + function + "(?, ?, ?)", {blob(pass), blob(new_pass), text(form)}),
                text_value(test::encrypt(new_pass, plain)))
                << function;
    }
}

TEST_F(Extension, EmptyTextsAreValuesNotNull)
{
    // An outcome compares its type along with its bytes. That is what makes these checks tell an
    // empty TEXT or BLOB from NULL, whose outcome has no bytes either.
    std::string const form = test::encrypt("p", "");
    EXPECT_EQ(value("SELECT textcrypt_encrypt('p', '')"), text_value(form));
    EXPECT_EQ(value("SELECT textcrypt_encrypt('p', x'')"), text_value(form));
    EXPECT_EQ(value("SELECT textcrypt_decrypt('p', ?)", {text(form)}), text_value(""));
    EXPECT_EQ(value("SELECT textcrypt_try_decrypt('p', ?)", {text(form)}), text_value(""));
    EXPECT_EQ(value("SELECT textcrypt_decrypt_bytes('p', ?)", {text(form)}), blob_value(""));
}

// One statement, the parameters bound to its question marks in order, and the value or error it
// must give.
struct call_case {
    std::string sql;
    std::vector<parameter> parameters;
    outcome expected;
};

TEST_F(Extension, NullGivesNullAndOtherTypesAndZeroBytesAreErrorsNamingTheArgument)
{
    // The form decrypts under "k", the pass phrase used in the cases below, so the argument under
    // test is the reason for the result and not a failed decryption.
    std::string const form = test::encrypt("k", "text");
    // These two leave the bytes empty because binding ignores them: the integer is bound as 7 and
    // the real as 0.5.
    parameter const integer{parameter::integer, ""};
    parameter const real{parameter::real, ""};
    // The s suffix keeps what follows the zero byte, giving five bytes. Without it the string
    // would be built from a C string and end after "pa".
    std::string const zero = "pa\0ss"s;
    // Taken together the cases fix the order of the checks: argument types first, then NULL, then
    // zero bytes. The try_ functions report a wrong type or a zero byte as an error like the
    // others; their NULL stands for a NULL argument or a failed decryption. The messages call
    // argument 1 of textcrypt_rekey the old pass phrase, elsewhere it is the pass phrase.
    std::vector<call_case> const cases = {
        {"SELECT textcrypt_encrypt(?, ?)", {null, text("t")}, null_value},
        {"SELECT textcrypt_encrypt(?, ?)", {text("k"), null}, null_value},
        {"SELECT textcrypt_decrypt(?, ?)", {null, text(form)}, null_value},
        {"SELECT textcrypt_decrypt(?, ?)", {text("k"), null}, null_value},
        {"SELECT textcrypt_try_decrypt(?, ?)", {null, text(form)}, null_value},
        {"SELECT textcrypt_try_decrypt(?, ?)", {text("k"), null}, null_value},
        {"SELECT textcrypt_decrypt_bytes(?, ?)", {null, text(form)}, null_value},
        {"SELECT textcrypt_decrypt_bytes(?, ?)", {text("k"), null}, null_value},
        {"SELECT textcrypt_rekey(?, ?, ?)", {null, text("n"), text(form)}, null_value},
        {"SELECT textcrypt_rekey(?, ?, ?)", {text("k"), null, text(form)}, null_value},
        {"SELECT textcrypt_rekey(?, ?, ?)", {text("k"), text("n"), null}, null_value},
        {"SELECT textcrypt_encrypt_bytes(?, ?)", {null, blob("t")}, null_value},
        {"SELECT textcrypt_try_decrypt_bytes(?, ?)", {blob("k"), null}, null_value},
        {"SELECT textcrypt_rekey_bytes(?, ?, ?)", {blob("k"), null, text(form)}, null_value},
        // NULL wins over a zero byte elsewhere, a wrong type over NULL.
        {"SELECT textcrypt_encrypt(?, ?)", {blob(zero), null}, null_value},
        {"SELECT textcrypt_encrypt(?, ?)",
         {null, integer},
         error("textcrypt_encrypt: argument 2 (plain text) must be TEXT or BLOB")},

        {"SELECT textcrypt_encrypt(?, ?)",
         {integer, text("t")},
         error("textcrypt_encrypt: argument 1 (pass phrase) must be TEXT or BLOB")},
        {"SELECT textcrypt_encrypt(?, ?)",
         {text("k"), real},
         error("textcrypt_encrypt: argument 2 (plain text) must be TEXT or BLOB")},
        {"SELECT textcrypt_decrypt(?, ?)",
         {real, text(form)},
         error("textcrypt_decrypt: argument 1 (pass phrase) must be TEXT or BLOB")},
        {"SELECT textcrypt_try_decrypt(?, ?)",
         {text("k"), integer},
         error("textcrypt_try_decrypt: argument 2 (ciphertext) must be TEXT or BLOB")},
        {"SELECT textcrypt_decrypt_bytes(?, ?)",
         {text("k"), real},
         error("textcrypt_decrypt_bytes: argument 2 (ciphertext) must be TEXT or BLOB")},
        {"SELECT textcrypt_rekey(?, ?, ?)",
         {text("k"), integer, text(form)},
         error("textcrypt_rekey: argument 2 (new pass phrase) must be TEXT or BLOB")},
        {"SELECT textcrypt_rekey(?, ?, ?)",
         {text("k"), text("n"), real},
         error("textcrypt_rekey: argument 3 (ciphertext) must be TEXT or BLOB")},
        {"SELECT textcrypt_encrypt_bytes(?, ?)",
         {blob("k"), integer},
         error("textcrypt_encrypt_bytes: argument 2 (plain text) must be TEXT or BLOB")},
        {"SELECT textcrypt_try_decrypt_bytes(?, ?)",
         {real, text(form)},
         error("textcrypt_try_decrypt_bytes: argument 1 (pass phrase) must be TEXT or BLOB")},
        {"SELECT textcrypt_rekey_bytes(?, ?, ?)",
         {blob("k"), blob("n"), integer},
         error("textcrypt_rekey_bytes: argument 3 (ciphertext) must be TEXT or BLOB")},

        {"SELECT textcrypt_encrypt(?, ?)",
         {text(zero), text("t")},
         error("textcrypt_encrypt: argument 1 (pass phrase) holds a zero byte")},
        {"SELECT textcrypt_encrypt(?, ?)",
         {text("k"), blob("te\0xt"s)},
         error("textcrypt_encrypt: argument 2 (plain text) holds a zero byte")},
        {"SELECT textcrypt_encrypt(?, ?)",
         {text("k"), blob("text\0"s)},
         error("textcrypt_encrypt: argument 2 (plain text) holds a zero byte")},
        {"SELECT textcrypt_decrypt(?, ?)",
         {blob(zero), text(form)},
         error("textcrypt_decrypt: argument 1 (pass phrase) holds a zero byte")},
        {"SELECT textcrypt_try_decrypt(?, ?)",
         {blob(zero), text(form)},
         error("textcrypt_try_decrypt: argument 1 (pass phrase) holds a zero byte")},
        {"SELECT textcrypt_decrypt_bytes(?, ?)",
         {blob("\0"s), text(form)},
         error("textcrypt_decrypt_bytes: argument 1 (pass phrase) holds a zero byte")},
        {"SELECT textcrypt_rekey(?, ?, ?)",
         {text(zero), text("n"), text(form)},
         error("textcrypt_rekey: argument 1 (old pass phrase) holds a zero byte")},
        {"SELECT textcrypt_rekey(?, ?, ?)",
         {text("k"), text(zero), text(form)},
         error("textcrypt_rekey: argument 2 (new pass phrase) holds a zero byte")},
        {"SELECT textcrypt_encrypt_bytes(?, ?)",
         {blob("k"), blob("te\0xt"s)},
         error("textcrypt_encrypt_bytes: argument 2 (plain text) holds a zero byte")},
        {"SELECT textcrypt_try_decrypt_bytes(?, ?)",
         {blob(zero), text(form)},
         error("textcrypt_try_decrypt_bytes: argument 1 (pass phrase) holds a zero byte")},
        {"SELECT textcrypt_rekey_bytes(?, ?, ?)",
         {blob("k"), blob(zero), text(form)},
         error("textcrypt_rekey_bytes: argument 2 (new pass phrase) holds a zero byte")},
    };
    for (const call_case& c : cases) {
        std::string kinds;
        // The kinds are the enum's numbers, text 0 to null 4, so the case with a NULL and an
        // integer is traced as "42".
        for (const parameter& p : c.parameters) kinds += std::to_string(p.kind);
        SCOPED_TRACE(c.sql + " with parameters of kinds " + kinds);
        EXPECT_EQ(value(c.sql, c.parameters), c.expected);
    }
}

// The error of `function` for a form, its argument `index` (from 1), that holds
// a zero byte.
outcome zero_byte_in_form(const std::string& function, int index)
{
    return error(function + ": argument " + std::to_string(index) +
                 " (ciphertext) holds a zero byte");
}

// Under a wrong pass phrase or over a damaged form, every decrypting function
// fails with the one message (a zero byte in the form named as such) but the
// two try_ ones, which give NULL.
TEST_F(Extension, FailedDecryptions)
{
    std::string const form = test::encrypt("right", "a text of some length");
    // RC4 carries no check: only damage that reaches the terminator shows. The
    // form ends in a group of two characters and "==" for the last byte, the
    // terminator; the first of them holds six of its bits.
    std::string damaged = form;
    ASSERT_EQ(damaged.substr(damaged.size() - 2), "==");
    char& last = damaged[damaged.size() - 4];
    last = last == 'A' ? 'B' : 'A';
    struct {
        std::string pass, bad;
        bool zero_byte; // in the form, which no form holds
    } const failing[] = {
        {"wrong", form, false},
        {"right", damaged, false},
        {"right", form + "\0"s, true},
        {"right", form.substr(0, 4) + "\0"s + form.substr(4), true},
        {"right", form.substr(0, form.size() - 4), false}, // the terminator cut off
        {"right", "", false},
    };
    for (const auto& c : failing) {
        const std::string& pass = c.pass;
        const std::string& bad = c.bad;
        SCOPED_TRACE("form " + test::to_hex(bad) + " under " + pass);
        auto const expected = [&](const std::string& function, int index) {
            return c.zero_byte ? zero_byte_in_form(function, index) : error(wrong_pass_phrase);
        };
        for (auto as : {text, blob}) {
            EXPECT_EQ(value("SELECT textcrypt_decrypt(?, ?)", {text(pass), as(bad)}),
                      expected("textcrypt_decrypt", 2));
            EXPECT_EQ(value("SELECT textcrypt_decrypt_bytes(?, ?)", {text(pass), as(bad)}),
                      expected("textcrypt_decrypt_bytes", 2));
            EXPECT_EQ(value("SELECT textcrypt_rekey(?, 'new', ?)", {text(pass), as(bad)}),
                      expected("textcrypt_rekey", 3));
            EXPECT_EQ(value("SELECT textcrypt_rekey_bytes(?, 'new', ?)", {text(pass), as(bad)}),
                      expected("textcrypt_rekey_bytes", 3));
            EXPECT_EQ(value("SELECT textcrypt_try_decrypt(?, ?)", {text(pass), as(bad)}),
                      null_value);
            EXPECT_EQ(value("SELECT textcrypt_try_decrypt_bytes(?, ?)", {text(pass), as(bad)}),
                      null_value);
        }
    }
}

// The text functions give only UTF-8, as PostgreSQL's give only text valid in
// the database: textcrypt_decrypt fails without showing the bytes,
// textcrypt_try_decrypt gives NULL (as for a wrong pass phrase, which yields
// such bytes far more often than it passes the terminator check), and the byte
// functions give them all. Each sequence at the edge of what UTF-8 allows.
TEST_F(Extension, TextFunctionsGiveOnlyUtf8)
{
    // One byte sequence in hex, and whether it is well-formed UTF-8 as a whole.
    struct utf8_case {
        const char* hex;
        bool valid;
    };
    // The valid ones stand at the ends of each length's range: c280 is U+0080, the first to need
    // two bytes, and f48fbfbf is U+10FFFF, the last there is. ed9fbf and ee8080 lie on either side
    // of the surrogates. The invalid ones step just over: c1bf would spell U+007F in two bytes,
    // eda080 is a surrogate, f4908080 lies past the last character, and others lack a continuation
    // byte or begin with one.
    std::vector<utf8_case> const cases = {
        {"7f", true},       {"c280", true},      {"dfbf", true},      {"e0a080", true},
        {"ed9fbf", true},   {"ee8080", true},    {"efbfbf", true},    {"f0908080", true},
        {"f48fbfbf", true}, {"41c3a9", true},    {"80", false},       {"bf", false},
        {"c080", false},    {"c1bf", false},     {"c2", false},       {"c241", false},
        {"e09fbf", false},  {"eda080", false},   {"edbfbf", false},   {"e080", false},
        {"e0a0", false},    {"f08fbfbf", false}, {"f4908080", false}, {"f5808080", false},
        {"ff", false},      {"e9", false},       {"41e9", false},     {"c3a9c3", false},
    };
    for (const utf8_case& c : cases) {
        std::string const plain = from_hex(c.hex);
        SCOPED_TRACE(std::string("text ") + c.hex);
        // Fatal, because the expectations that follow are chosen by this flag and would mean
        // nothing if it were wrong.
        ASSERT_EQ(utf8(plain), c.valid) << "the table disagrees with glibc";
        // The form is made once and read by all the calls below; args[1] is that form, passed
        // alone to the rekey statement.
        std::vector<parameter> const args = {text("k"), text(test::encrypt("k", plain))};
        EXPECT_EQ(value("SELECT textcrypt_decrypt(?, ?)", args),
                  c.valid ? text_value(plain) : not_utf8("textcrypt_decrypt"));
        EXPECT_EQ(value("SELECT textcrypt_try_decrypt(?, ?)", args),
                  c.valid ? text_value(plain) : null_value);
        EXPECT_EQ(value("SELECT textcrypt_decrypt_bytes(?, ?)", args), blob_value(plain));
        EXPECT_EQ(value("SELECT textcrypt_try_decrypt_bytes(?, ?)", args), blob_value(plain));
        // Rekeying is not held to UTF-8 although it is no _bytes function: it returns a form, not
        // the plain text, so it must succeed for the invalid sequences as well.
        EXPECT_EQ(value("SELECT textcrypt_rekey('k', 'n', ?)", {args[1]}),
                  text_value(test::encrypt("n", plain)));
    }
}

// A pass-phrase file's contents, read as the tool reads --passphrase-file:
// the first line without its LF or CR LF.
TEST_F(Extension, PassPhraseOfAFileAsTheToolReadsIt)
{
    // NULL is an error here, while in the other functions it gives NULL. Passed on, the NULL of an
    // unreadable file would make an encryption around it return NULL without a word.
    std::string const no_file =
        "textcrypt_pass_phrase_file: argument 1 (file contents) is NULL, as readfile() gives "
        "for a file it cannot read";
    std::string const empty =
        "textcrypt_pass_phrase_file: argument 1 (file contents) is empty: the file holds no "
        "pass phrase";
    // The results follow one rule: cut at the first LF, then drop one CR if it stands right before
    // it. "pass phrase\r\r\n" is cut to 13 bytes and loses one CR, leaving 12. Nothing else is
    // trimmed, neither blanks nor a byte order mark. TEXT contents give a BLOB as well, and a file
    // with nothing but a line break gives an empty BLOB, not the error for an empty file.
    std::vector<std::pair<parameter, outcome>> const cases = {
        {blob("pass phrase"), blob_value("pass phrase")},
        {blob("pass phrase\n"), blob_value("pass phrase")},
        {blob("pass phrase\r\n"), blob_value("pass phrase")},
        {text("pass phrase\r\n"), blob_value("pass phrase")},
        {blob("pass phrase\r\r\n"), blob_value("pass phrase\r")}, // one CR goes with the LF
        {blob("pass phrase\r"), blob_value("pass phrase\r")},     // no line break without LF
        {blob("pass phrase\nsecond line\n"), blob_value("pass phrase")},
        {blob("pass phrase\n\n"), blob_value("pass phrase")},
        {blob(" pass phrase \t\n"), blob_value(" pass phrase \t")},
        {blob("\xEF\xBB\xBFpass\n"), blob_value("\xEF\xBB\xBFpass")}, // kept, as the tool keeps it
        {blob("\n"), blob_value("")},
        {blob("\r\n"), blob_value("")},
        {blob(""), error(empty)},
        {text(""), error(empty)},
        {null, error(no_file)},
        {parameter{parameter::integer, ""},
         error("textcrypt_pass_phrase_file: argument 1 (file contents) must be TEXT or BLOB")},
    };
    for (const auto& [contents, expected] : cases) {
        // Hex makes the line breaks visible, which are all that sets many of these cases apart.
        SCOPED_TRACE("contents " + test::to_hex(contents.bytes));
        EXPECT_EQ(value("SELECT textcrypt_pass_phrase_file(?)", {contents}), expected);
    }
}

// One UPDATE re-encrypts a whole column; one form that does not decrypt fails
// the statement, and SQLite then leaves every row as it was.
TEST_F(Extension, RekeyingATableInOneStatement)
{
    // The ids rise with the loop below, so ORDER BY id returns the rows in the order of the
    // expected lists.
    execute("CREATE TABLE accounts(id INTEGER PRIMARY KEY, pw TEXT)");
    std::mt19937 random(77);
    std::vector<std::string> plains;
    std::vector<outcome> old_forms, new_forms;
    for (int id = 0; id < 100; ++id) {
        plains.push_back(random_nonzero_bytes(random, 60));
        old_forms.push_back(text_value(test::encrypt("old pass", plains.back())));
        new_forms.push_back(text_value(test::encrypt("new pass", plains.back())));
        // The id is written into the SQL because an integer parameter binds 7. The result is not
        // looked at here; a row that failed to go in would be missed when the table is compared
        // below.
        rows("INSERT INTO accounts(id, pw) VALUES (" + std::to_string(id) + ", ?)",
             {text(old_forms.back().bytes)});
    }
    // Both pass phrases are the same for the whole statement, while pw is read from each row and
    // replaced by the function's result.
    std::string const rekey = "UPDATE accounts SET pw = textcrypt_rekey(?, ?, pw)";

    // The failing run comes first, while the table still holds the old forms: "new pass" is not
    // yet the pass phrase of any row. rows() gives the error alone, whichever row raised it.
    EXPECT_EQ(rows(rekey, {text("new pass"), text("newer")}),
              std::vector<outcome>{error(wrong_pass_phrase)});
    EXPECT_EQ(rows("SELECT pw FROM accounts ORDER BY id"), old_forms);

    // An UPDATE that succeeds gives no rows, so the expected vector is empty.
    EXPECT_EQ(rows(rekey, {text("old pass"), text("new pass")}), std::vector<outcome>{});
    EXPECT_EQ(rows("SELECT pw FROM accounts ORDER BY id"), new_forms);
    std::vector<outcome> decrypted;
    for (const std::string& plain : plains) decrypted.push_back(blob_value(plain));
    // Read back as bytes, since the random plain texts need not be UTF-8.
    EXPECT_EQ(rows("SELECT textcrypt_decrypt_bytes('new pass', pw) FROM accounts ORDER BY id"),
              decrypted);
}

// No function keeps memory from one row to the next: a statement over many
// rows, run again once its first run has warmed everything up, ends where it
// began, by SQLite's count of its allocator's blocks (where the results'
// storage comes from) and by the C heap's (where the keys' does). A block kept
// per row would be megabytes here.
TEST_F(Extension, NoMemoryIsKeptFromRowToRow)
{
    // This form is pasted into SQL literals below, which works because its base64 characters
    // include no quote.
    std::string const form = test::encrypt("k", "a text of some length");
    // n is the row number of the query built below. A call that takes it in gets a different
    // argument on each row, and with it a result of its own to allocate and release.
    std::vector<std::string> const calls = {
        "textcrypt_encrypt('k', 'a text of some length' || n)",
        "textcrypt_encrypt_bytes('k', 'a text of some length' || n)",
        "textcrypt_decrypt('k', '" + form + "')",
        "textcrypt_try_decrypt('k', '" + form + "')",
        "textcrypt_try_decrypt('wrong', '" + form + "')",
        "textcrypt_decrypt_bytes('k', '" + form + "')",
        "textcrypt_try_decrypt_bytes('k', '" + form + "')",
        "textcrypt_rekey('k', 'n', '" + form + "')",
        "textcrypt_rekey_bytes('k', 'n', '" + form + "')",
        "textcrypt_pass_phrase_file('pass phrase ' || n || x'0d0a')",
        // A pass phrase of each row's own: a key made and discarded per row.
        "textcrypt_decrypt('k' || n, textcrypt_encrypt('k' || n, 'text'))",
        "textcrypt_decrypt_with_key(x'0000000001', textcrypt_encrypt_with_key(x'0000000001', "
        "'text' || n))",
        "textcrypt_try_decrypt_with_key(randomblob(5), '" + form + "')",
    };
    constexpr long rows_run = 4000;
    // Spread over 4000 rows this is about two bytes a row. A kept block of only 16 bytes per row
    // would come to 64000 bytes and fail the test, while small one-time changes pass.
    constexpr long slack = 8 * 1024; // bytes, a fraction of a block per row
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        // The recursive part counts n from 1 to 4000 and the outer query makes the call once for
        // each n. count() skips NULL, so coalesce puts 0 in its place; the calls that are expected
        // to fail then count like the others, and the total is 4000 for every entry.
        std::string const sql = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r "
                                "WHERE n < " +
                                std::to_string(rows_run) + ") SELECT count(coalesce(" + call +
                                ", 0)) FROM r";
        // count() gives an integer, but its bytes are read as text, so the outcome holds the
        // digits "4000".
        outcome const counted{SQLITE_INTEGER, std::to_string(rows_run)};
        // This run fills whatever is allocated once and then kept. It must come before the two
        // readings below, or those first-time blocks would be counted as growth.
        ASSERT_EQ(value(sql), counted);
        // Both readings are taken with no statement open, since value() finalizes its own before
        // it returns; the memory of a prepared statement therefore enters neither side of the
        // comparison.
        long const sqlite_before = static_cast<long>(sqlite3_memory_used());
        long const heap_before = static_cast<long>(mallinfo2().uordblks);
        ASSERT_EQ(value(sql), counted);
        // The counts are made signed before the subtraction. If memory went down between the
        // readings the difference is negative and passes; unsigned, it would wrap to a huge number
        // and fail.
        EXPECT_LT(static_cast<long>(sqlite3_memory_used()) - sqlite_before, slack);
        EXPECT_LT(static_cast<long>(mallinfo2().uordblks) - heap_before, slack);
    }
}

// Deterministic and innocuous, SQLite lets the functions into an index
// expression even where the schema is not trusted.
TEST_F(Extension, UsableInAnIndexOfAnUntrustedSchema)
{
    // The setting is on by default, and SQLite would then accept the functions without their being
    // innocuous. It has to be switched off before the index is created for the test to show
    // anything.
    execute("PRAGMA trusted_schema = OFF");
    execute("CREATE TABLE t(form TEXT)");
    // The table is still empty, so this checks only that SQLite accepts the expression. The
    // function first runs for the index at the INSERT, once the forms are there to decrypt.
    execute("CREATE INDEX by_text ON t(textcrypt_decrypt('k', form))");
    execute(
        "INSERT INTO t VALUES (textcrypt_encrypt('k', 'one')), (textcrypt_encrypt('k', 'two'))");
    // The condition repeats the indexed expression, which lets SQLite answer it from the index.
    // The parentheses around the expected outcome keep the comma inside its braces from splitting
    // the macro's arguments.
    EXPECT_EQ(value("SELECT count(*) FROM t WHERE textcrypt_decrypt('k', form) = 'two'"),
              (outcome{SQLITE_INTEGER, "1"}));
}

// Raw keys: the first 5 bytes of a pass phrase's MD5 (raw_keys.tsv holds
// those of compat.tsv's pass phrases, by Python's hashlib, beside the
// provider's forms), so every _with_key function gives what its pass-phrase
// function gives under that pass phrase.
TEST_F(Extension, RawKeysOfThePlatformProviderCiphertextsBothWays)
{
    for (const auto& row : read_vectors("raw_keys.tsv", 3)) {
        SCOPED_TRACE("raw_keys.tsv line " + std::to_string(row.line));
        parameter const key = blob(from_hex(row.fields[0]));
        std::string const plain = from_hex(row.fields[1]);
        std::string const form = from_hex(row.fields[2]);
        bool const is_text = utf8(plain);
        for (auto as : {text, blob}) {
            EXPECT_EQ(value("SELECT textcrypt_encrypt_with_key(?, ?)", {key, as(plain)}),
                      text_value(form));
            EXPECT_EQ(value("SELECT textcrypt_decrypt_with_key(?, ?)", {key, as(form)}),
                      is_text ? text_value(plain)
                              : not_utf8("textcrypt_decrypt_with_key",
                                         "textcrypt_decrypt_bytes_with_key"));
            EXPECT_EQ(value("SELECT textcrypt_try_decrypt_with_key(?, ?)", {key, as(form)}),
                      is_text ? text_value(plain) : null_value);
            EXPECT_EQ(
                value("SELECT textcrypt_rekey_with_key(?, ?, ?)", {key, as("new pass"), as(form)}),
                text_value(test::encrypt("new pass", plain)));
            // The byte variants, for texts in any encoding.
            EXPECT_EQ(value("SELECT textcrypt_encrypt_bytes_with_key(?, ?)", {key, as(plain)}),
                      text_value(form));
            EXPECT_EQ(value("SELECT textcrypt_decrypt_bytes_with_key(?, ?)", {key, as(form)}),
                      blob_value(plain));
            EXPECT_EQ(value("SELECT textcrypt_try_decrypt_bytes_with_key(?, ?)", {key, as(form)}),
                      blob_value(plain));
            EXPECT_EQ(value("SELECT textcrypt_rekey_bytes_with_key(?, ?, ?)",
                            {key, as("new pass"), as(form)}),
                      text_value(test::encrypt("new pass", plain)));
        }
    }
}

// Each row under a raw key of its own, zero bytes and all: no key is taken
// for another's.
TEST_F(Extension, RawKeysFromATable)
{
    execute("CREATE TABLE v(n INTEGER, key BLOB, form TEXT)");
    // The first key comes again at the end, after four others have been used, so going back to an
    // earlier key is tried as well as moving on to a new one.
    std::vector<std::string> const keys = {"0000000000", "0000000001", "0cc175b9c0",
                                           "ffffffffff", "00ff00ff00", "0000000000"};
    std::vector<outcome> plains, forms;
    for (std::size_t n = 0; n < keys.size(); ++n) {
        std::string const plain = "text " + std::to_string(n);
        // The forms come from the function under test, not from the library. Only the bytes are
        // kept; if the call failed they would be its error message, which the decryption below
        // would not turn back into the plain text.
        std::string const form =
            value("SELECT textcrypt_encrypt_with_key(?, ?)", {blob(from_hex(keys[n])), text(plain)})
                .bytes;
        rows("INSERT INTO v VALUES (?, ?, ?)",
             {text(std::to_string(n)), blob(from_hex(keys[n])), text(form)});
        plains.push_back(text_value(plain));
        forms.push_back(text_value(form));
    }
    // 0cc175b9c0 is the raw key of "a" (compat.tsv).
    EXPECT_EQ(forms[2], text_value(test::encrypt("a", "text 2")));
    EXPECT_EQ(rows("SELECT textcrypt_decrypt_with_key(key, form) FROM v ORDER BY n"), plains);
    // n was stored as an integer, so joining it to 'text ' rebuilds the plain texts of the loop
    // above, such as "text 3" for n = 3.
    EXPECT_EQ(rows("SELECT textcrypt_encrypt_with_key(key, 'text ' || n) FROM v ORDER BY n"),
              forms);
}

TEST_F(Extension, RawKeysAreFiveByteBlobsAndNullGivesNull)
{
    std::string const form = test::encrypt("a", "text");
    parameter const key = blob(from_hex("0cc175b9c0"));
    parameter const integer{parameter::integer, ""};
    std::vector<std::string> const with_key = {
        "SELECT textcrypt_encrypt_with_key(?, ?)",
        "SELECT textcrypt_decrypt_with_key(?, ?)",
        "SELECT textcrypt_try_decrypt_with_key(?, ?)",
        "SELECT textcrypt_rekey_with_key(?, 'new', ?)",
        "SELECT textcrypt_encrypt_bytes_with_key(?, ?)",
        "SELECT textcrypt_decrypt_bytes_with_key(?, ?)",
        "SELECT textcrypt_try_decrypt_bytes_with_key(?, ?)",
        "SELECT textcrypt_rekey_bytes_with_key(?, 'new', ?)",
    };
    for (const std::string& sql : with_key) {
        std::string const name = sql.substr(7, sql.find('(') - 7);
        outcome const not_a_key = error(name + ": argument 1 (key) must be a BLOB of 5 bytes");
        auto const starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
        std::string const last_argument = starts("textcrypt_encrypt") ? "2 (plain text)"
                                          : starts("textcrypt_rekey") ? "3 (ciphertext)"
                                                                      : "2 (ciphertext)";
        std::vector<std::pair<std::vector<parameter>, outcome>> const cases = {
            {{blob(""), text(form)}, not_a_key},
            {{blob("SECR"), text(form)}, not_a_key},
            {{blob("SECRET"), text(form)}, not_a_key},
            {{blob(std::string(1000, 'k')), text(form)}, not_a_key},
            {{text("SECRE"), text(form)}, not_a_key}, // a pass phrase, more likely
            {{integer, text(form)}, not_a_key},
            {{text("SECRE"), null}, not_a_key}, // a wrong type over NULL
            {{null, text(form)}, null_value},
            {{key, null}, null_value},
            {{blob("SECR"), null}, null_value}, // NULL over a wrong size
            {{key, integer}, error(name + ": argument " + last_argument + " must be TEXT or BLOB")},
        };
        for (const auto& [parameters, expected] : cases) {
            SCOPED_TRACE(sql + " with a key of " + std::to_string(parameters[0].bytes.size()) +
                         " bytes of kind " + std::to_string(parameters[0].kind));
            EXPECT_EQ(value(sql, parameters), expected);
        }
    }
    EXPECT_EQ(value("SELECT textcrypt_rekey_with_key(?, ?, ?)", {null, text("n"), text(form)}),
              null_value);
    EXPECT_EQ(value("SELECT textcrypt_rekey_with_key(?, ?, ?)", {key, null, text(form)}),
              null_value);
    EXPECT_EQ(value("SELECT textcrypt_rekey_with_key(?, ?, ?)", {key, text("n\0"s), text(form)}),
              error("textcrypt_rekey_with_key: argument 2 (new pass phrase) holds a zero byte"));
    EXPECT_EQ(value("SELECT textcrypt_encrypt_with_key(?, ?)", {key, blob("te\0xt"s)}),
              error("textcrypt_encrypt_with_key: argument 2 (plain text) holds a zero byte"));
}

// A wrong key or a damaged form fails as under a pass phrase.
TEST_F(Extension, FailedDecryptionsUnderARawKey)
{
    std::string const form = test::encrypt("a", "a text of some length");
    struct {
        std::string key, bad;
        bool zero_byte;
    } const failing[] = {
        {"0cc175b9c1", form, false},
        {"0cc175b9c0", form.substr(0, form.size() - 4), false},
        {"0cc175b9c0", form + "\0"s, true},
    };
    for (const auto& [key, bad, zero_byte] : failing) {
        SCOPED_TRACE("form " + test::to_hex(bad) + " under " + key);
        std::vector<parameter> const args = {blob(from_hex(key)), text(bad)};
        EXPECT_EQ(value("SELECT textcrypt_decrypt_with_key(?, ?)", args),
                  zero_byte ? zero_byte_in_form("textcrypt_decrypt_with_key", 2)
                            : error(wrong_pass_phrase));
        EXPECT_EQ(value("SELECT textcrypt_try_decrypt_with_key(?, ?)", args), null_value);
        EXPECT_EQ(value("SELECT textcrypt_rekey_with_key(?, 'new', ?)", args),
                  zero_byte ? zero_byte_in_form("textcrypt_rekey_with_key", 3)
                            : error(wrong_pass_phrase));
        EXPECT_EQ(value("SELECT textcrypt_decrypt_bytes_with_key(?, ?)", args),
                  zero_byte ? zero_byte_in_form("textcrypt_decrypt_bytes_with_key", 2)
                            : error(wrong_pass_phrase));
        EXPECT_EQ(value("SELECT textcrypt_try_decrypt_bytes_with_key(?, ?)", args), null_value);
        EXPECT_EQ(value("SELECT textcrypt_rekey_bytes_with_key(?, 'new', ?)", args),
                  zero_byte ? zero_byte_in_form("textcrypt_rekey_bytes_with_key", 3)
                            : error(wrong_pass_phrase));
    }
}

// reseal: the age files themselves are opened by age in loading_test.py;
// here, what SQLite sees of the functions.
constexpr char age_recipient[] = "age1zvkyg2lqzraa2lnjvqej32nkuu0ues2s82hzrye869xeexvn73equnujwj";

TEST_F(Extension, ResealGivesANewAgeFileEveryCall)
{
    // A row of raw_keys.tsv with a text of some length: its form under the raw key.
    test::vector_row const row = read_vectors("raw_keys.tsv", 3).back();
    std::string const plain = from_hex(row.fields[1]);
    ASSERT_GT(plain.size(), 3u);
    struct {
        const char* sql;
        parameter key;
        std::string form;
    } const calls[] = {
        {"SELECT textcrypt_reseal(?, ?, ?)", text("k"), test::encrypt("k", plain)},
        {"SELECT textcrypt_reseal_with_key(?, ?, ?)", blob(from_hex(row.fields[0])),
         from_hex(row.fields[2])},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.sql);
        outcome const first = value(c.sql, {c.key, text(age_recipient), text(c.form)});
        outcome const second = value(c.sql, {c.key, text(age_recipient), blob(c.form)});
        ASSERT_EQ(first.type, SQLITE_BLOB) << first;
        EXPECT_EQ(first.bytes.rfind("age-encryption.org/v1\n", 0), 0u);
        EXPECT_EQ(first.bytes.find(plain), std::string::npos);
        EXPECT_EQ(first.bytes.size(), second.bytes.size());
        EXPECT_NE(first, second);
        EXPECT_EQ(value(c.sql, {c.key, text(age_recipient), null}), null_value);
        EXPECT_EQ(value(c.sql, {c.key, null, text(c.form)}), null_value);
    }
    EXPECT_EQ(value("SELECT textcrypt_reseal_with_key('k', ?, ?)",
                    {text(age_recipient), text(calls[0].form)}),
              error("textcrypt_reseal_with_key: argument 1 (key) must be a BLOB of 5 bytes"));
}

TEST_F(Extension, ResealFailsAsDecryptDoes)
{
    std::string const form = test::encrypt("right", "a text");
    for (auto const& [pass, bad] : {std::pair{"wrong"s, form}, std::pair{"right"s, ""s}}) {
        EXPECT_EQ(
            value("SELECT textcrypt_reseal(?, ?, ?)", {text(pass), text(age_recipient), text(bad)}),
            error(wrong_pass_phrase));
    }
    EXPECT_EQ(
        value("SELECT textcrypt_reseal('right', ?, ?)", {text(age_recipient), text(form + "\0"s)}),
        zero_byte_in_form("textcrypt_reseal", 3));
}

TEST_F(Extension, ResealRefusesRecipientsInTheLibrarysWords)
{
    std::string const form = test::encrypt("k", "a text");
    for (const auto& row : read_vectors("age_refusals.tsv", 2)) {
        SCOPED_TRACE(row.fields[0]);
        if (row.fields[0].empty()) continue; // an empty line, skipped as age skips it
        // A recipients text: the refused recipient on its second line.
        std::string const recipients = age_recipient + "\n"s + row.fields[0] + "\n";
        outcome const refused =
            value("SELECT textcrypt_reseal('k', ?, ?)", {text(recipients), text(form)});
        EXPECT_EQ(refused.type, 0);
        EXPECT_EQ(refused.bytes.rfind("textcrypt_reseal: argument 2 (recipients) line 2: ", 0), 0u)
            << refused.bytes;
        EXPECT_NE(refused.bytes.find(row.fields[1]), std::string::npos) << refused.bytes;
        if (row.fields[0].size() > 8) { // never quoted: a line might hold a secret key
            EXPECT_EQ(refused.bytes.find(row.fields[0].substr(4)), std::string::npos)
                << refused.bytes;
        }
    }
    EXPECT_EQ(value("SELECT textcrypt_reseal('k', '# none', ?)", {text(form)}),
              error("textcrypt_reseal: argument 2 (recipients) no recipient (age1...) in it"));
}

// A new file key every call: SQLite must not take the result of one row for
// another's, nor let the functions into an index or a generated column.
TEST_F(Extension, ResealIsNotDeterministic)
{
    execute("CREATE TABLE t(form TEXT)");
    EXPECT_NE(sqlite3_exec(db_, "CREATE INDEX sealed ON t(textcrypt_reseal('k', 'age1...', form))",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_NE(std::string(sqlite3_errmsg(db_)).find("non-deterministic"), std::string::npos)
        << sqlite3_errmsg(db_);
}

} // namespace
} // namespace textcrypt
