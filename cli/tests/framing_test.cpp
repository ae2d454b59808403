// Batches of records through the tool's framing: what is copied as it was,
// what is replaced, and where failed records leave their mark.
#include <sys/mman.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch_processor.h"
#include "record_cipher.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

// Built on the first call and then shared by the tests. Its address stays valid until the program
// ends, so a record_cipher can be given &key().
const pass_phrase_key& key()
{
    static const pass_phrase_key k("sample pass phrase");
    return k;
}

// key() alone, as the tool gives a record cipher its one key.
const key_set& keys()
{
    static const key_set set = [] {
        std::vector<pass_phrase_key> one;
        one.emplace_back("sample pass phrase");
        return key_set(std::move(one));
    }();
    return set;
}

// `pattern` with each <text> replaced by the form of that text under key(),
// and each [text] by a form of it under another pass phrase.
std::string with_forms(std::string_view pattern)
{
    // Forms made with this key are well formed but do not decrypt under key(), which is how a case
    // gets an undecryptable record.
    static const pass_phrase_key other("another pass phrase");
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char const c = pattern[i];
        if (c != '<' && c != '[') {
            out.push_back(c);
            continue;
        }
        // The text runs to the first matching closing bracket and is taken as it is, so it may
        // hold commas, quotes or line breaks. Each opening bracket in a pattern needs its closing
        // one: with npos here, ++i would wrap to 0 and the loop would start over.
        std::size_t const end = pattern.find(c == '<' ? '>' : ']', i);
        std::string_view const text = pattern.substr(i + 1, end - i - 1);
        out += (c == '<' ? key() : other).encrypt(text);
        i = end;
    }
    return out;
}

// `passthrough` counts the leading bytes copied without being read as records, 16 for
// "id,secret,note" with its CR LF. It applies to the input after the forms are put in, so the
// patterns keep forms out of that part. In `failures`, records and columns count from 0 and lines
// from 1.
struct batch_case {
    const char* name;
    framing kind;
    bool keep_going;
    std::string input; // with <forms>
    std::size_t passthrough;
    std::string output;
    std::vector<record_failure> failures;
};

batch_result decrypt_batch(framing kind, bool keep_going, std::string_view input,
                           std::size_t passthrough, std::string& output)
{
    framing_settings settings;
    settings.kind = kind;
    settings.columns = {1};
    record_rules rules;
    rules.texts_on_one_line = kind == framing::lines;
    record_cipher const cipher(tool_command::decrypt, keys(), nullptr, rules);
    batch_processor processor(settings, cipher, keep_going);
    batch_result result;
    processor.process(input, passthrough, output, result);
    return result;
}

TEST(Framing, DecryptsEachRecordAndKeepsEverythingElse)
{
    using std::string_literals::operator""s;
    // The s suffix keeps embedded NULs: as a plain literal, "<a>\0<bb>\0" would end after "<a>".
    // Lines and NUL-terminated records gain a terminator on the last record if it had none,
    // whereas the CSV output ends unterminated like its input.
    const std::vector<batch_case> cases = {
        {"NUL-terminated", framing::null, false, "<a>\0<bb>\0"s, 0, "a\0bb\0"s, {}},
        {"NUL, last unterminated", framing::null, false, "<a>\0<b c>"s, 0, "a\0b c\0"s, {}},
        {"lines keep CR LF where they had it",
         framing::lines,
         false,
         "<a>\r\n<b>\n<c>",
         0,
         "a\r\nb\nc\n",
         {}},
        {"CSV: header and other columns byte for byte",
         framing::csv,
         false,
         "id,secret,note\r\n1,<a>,\"q,\"\"x\"\"\"\r\n2,\"<b>\",z",
         16,
         "id,secret,note\r\n1,a,\"q,\"\"x\"\"\"\r\n2,b,z",
         {}},
        {"CSV: texts quoted only where needed",
         framing::csv,
         false,
         "1,<x,y>\n2,<say \"hi\">\n3,<two\r\nlines>\n4,<plain>\n",
         0,
         "1,\"x,y\"\n2,\"say \"\"hi\"\"\"\n3,\"two\r\nlines\"\n4,plain\n",
         {}},
        {"lines: keep going leaves an empty line",
         framing::lines,
         true,
         "<a>\n[b]\n<c>\n",
         0,
         "a\n\nc\n",
         {{1, record_status::undecryptable}}},
        {"lines: stop writes the records before",
         framing::lines,
         false,
         "<a>\n[b]\n<c>\n",
         0,
         "a\n",
         {{1, record_status::undecryptable}}},
        {"lines: a decrypted line break fails",
         framing::lines,
         true,
         "<a\nb>\n<c>\n",
         0,
         "\nc\n",
         {{0, record_status::text_holds_line_break}}},
        {"NUL: keep going, damaged and NUL-free",
         framing::null,
         true,
         "<a>\0AAAA\0<c>\0"s,
         0,
         "a\0\0c\0"s,
         {{1, record_status::undecryptable}}},
        {"CSV: keep going empties the field",
         framing::csv,
         true,
         "1,[a],x\n2,<b>,y\n",
         0,
         "1,,x\n2,b,y\n",
         {{0, record_status::undecryptable, 1, 1}}},
        {"CSV: a record without the column stays as it was",
         framing::csv,
         true,
         "1,<a>\n2\n3,<c>\n",
         0,
         "1,a\n2\n3,c\n",
         {{1, record_status::missing_column, 2, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        batch_result const result =
            decrypt_batch(c.kind, c.keep_going, with_forms(c.input), c.passthrough, output);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(result.failures, c.failures);
        // A failed record stops the batch only when keep_going is off; otherwise it is listed and
        // the batch runs to its end.
        EXPECT_EQ(result.stopped, !c.keep_going && !c.failures.empty());
    }
}

TEST(Framing, MalformedCsvStopsAfterTheGoodRecordsWithTheLine)
{
    std::string output;
    // keep_going is on, yet the batch must end at the stray quote: it covers records that fail,
    // not malformed CSV, and the good record 3 behind it is not written.
    batch_result const result =
        decrypt_batch(framing::csv, true, with_forms("h,s\n1,<a>\n2,x\"y\n3,<c>\n"), 4, output);
    EXPECT_EQ(output, "h,s\n1,a\n");
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.malformed);
    EXPECT_EQ(result.malformed_line, 3u);
}

TEST(Framing, FormsStayOnOneLineForLinesAndExactInCsv)
{
    std::string const text(60, 't'); // 84 characters of form, a CR LF after the 76th
    std::string const form = key().encrypt(text);
    ASSERT_EQ(form.substr(76, 2), "\r\n");
    std::string joined = form;
    joined.erase(76, 2);

    struct encrypt_case {
        framing kind;
        std::string output;
    };
    for (const auto& c : {encrypt_case{framing::lines, joined + "\n"},
                          encrypt_case{framing::csv, "1,\"" + form + "\"\n"},
                          encrypt_case{framing::null, form + '\0'}}) {
        framing_settings settings;
        settings.kind = c.kind;
        settings.columns = {1};
        record_rules rules;
        rules.forms_on_one_line = c.kind == framing::lines;
        record_cipher const cipher(tool_command::encrypt, keys(), nullptr, rules);
        batch_processor processor(settings, cipher, false);
        batch_result result;
        std::string output;
        processor.process(c.kind == framing::csv ? "1," + text + "\n" : text, 0, output, result);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(result.records, 1u);
    }
}

// A record one byte longer than the library takes fails on its own, the
// longest one is taken (and fails for its NUL bytes). The records are views of
// a read-only mapping of zero pages, which costs no memory.
TEST(RecordCipher, RecordsLongerThanTheLibraryTakesFailAlone)
{
    std::size_t const longest = pass_phrase_key::max_text_size;
    ASSERT_EQ(pass_phrase_key::max_form_size, longest);
    void* const zeros = mmap(nullptr, longest + 1, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    std::string_view const too_long(static_cast<const char*>(zeros), longest + 1);
    struct {
        tool_command op;
        record_status longest, too_long;
    } const cases[] = {
        {tool_command::encrypt, record_status::text_holds_nul, record_status::too_long},
        {tool_command::decrypt, record_status::form_holds_nul, record_status::too_long},
        {tool_command::rekey, record_status::form_holds_nul, record_status::too_long},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        record_cipher const cipher(c.op, keys(), &key(), record_rules{});
        std::string out, scratch;
        EXPECT_EQ(cipher.apply(too_long, out, scratch), c.too_long);
        EXPECT_EQ(cipher.apply(too_long.substr(0, longest), out, scratch), c.longest);
    }
    munmap(zeros, longest + 1);
}

TEST(BoundaryScanner, CutsOnlyBehindWholeRecords)
{
    framing_settings lines;
    lines.kind = framing::lines;
    boundary_scanner scanner(lines);
    std::string const data = "one\ntwo\nthr";
    // Offset 8 is just behind the second LF. Scanning on from there finds only "thr", an
    // unfinished record, hence npos.
    EXPECT_EQ(scanner.last_boundary(data, 0), 8u);
    EXPECT_EQ(scanner.last_boundary(data, 8), std::string::npos);

    framing_settings csv;
    csv.kind = framing::csv;
    boundary_scanner quoted(csv);
    std::string const rows = "a,\"b\nc\"\nd,\"e\n";
    // The last LF, at 12, lies inside the quote opened before "e", so the cut stays at 8, behind
    // the first record; the LF at 4 is quoted as well.
    EXPECT_EQ(quoted.last_boundary(rows, 0), rows.find('d'));
}

} // namespace

// Read by GoogleTest's messages.
void PrintTo(const record_failure& f, std::ostream* os)
{
    *os << "{record " << f.record << ", " << describe(f.status) << ", line " << f.line
        << ", column " << f.column << "}";
}

} // namespace textcrypt::cli
