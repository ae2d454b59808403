// The CSV reader and writer of the tool, over tables of inputs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "csv.h"
#include "csv_columns.h"
#include "report.h"

namespace textcrypt::cli {
namespace {

// The three vectors run in step: index i in each belongs to the same record, so a test can compare
// values, start lines and raw bytes separately.
struct parsed {
    std::vector<std::vector<std::string>> values;
    std::vector<std::size_t> lines;
    std::vector<std::string> records; // each record's bytes without its terminator
};

// Drains a csv_reader over the whole input and copies what it finds into strings. A csv_error from
// the reader is not caught here; the malformed-input test relies on it reaching the caller.
parsed parse(std::string_view input, char delimiter = ',')
{
    parsed p;
    csv_reader reader(input, delimiter);
    csv_record record;
    // One buffer serves all the fields, so csv_value has to replace its content: if it appended,
    // "a,b" would read as "a" and "ab".
    std::string value;
    while (reader.next(record)) {
        std::vector<std::string> values;
        for (const csv_field& f : record.fields) {
            csv_value(input, f, value);
            values.push_back(value);
        }
        p.values.push_back(values);
        p.lines.push_back(record.line);
        // begin and end are offsets into the input, with end just behind the record's last byte
        // and before its terminator. The slice is raw: quotes and doubled quotes are still in it.
        p.records.emplace_back(input.substr(record.begin, record.end - record.begin));
    }
    return p;
}

struct read_case {
    const char* name;
    std::string input;
    char delimiter;
    std::vector<std::vector<std::string>> values;
    std::vector<std::size_t> lines;
};

TEST(CsvReader, ReadsRecordsAndFieldValues)
{
    // The edges to keep: a final terminator starts no further record, a blank line is a record
    // with one empty field, and empty input has no record at all. A CR without LF is dropped only
    // at the very end of the input; inside an unquoted field it is data.
    const std::vector<read_case> cases = {
        {"plain LF", "a,b,c\nd,e,f\n", ',', {{"a", "b", "c"}, {"d", "e", "f"}}, {1, 2}},
        {"CR LF", "a,b\r\nc,d\r\n", ',', {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"no final terminator", "a,b", ',', {{"a", "b"}}, {1}},
        {"CR at the very end", "a,b\r", ',', {{"a", "b"}}, {1}},
        {"quoted, CR at the very end", "a,\"b\"\r", ',', {{"a", "b"}}, {1}},
        {"empty fields", ",,\n", ',', {{"", "", ""}}, {1}},
        {"blank line is one empty field", "\nx\n", ',', {{""}, {"x"}}, {1, 2}},
        {"quoted delimiter", "\"a,b\",c\n", ',', {{"a,b", "c"}}, {1}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\n", ',', {{"say \"hi\"", "x"}}, {1}},
        {"empty quoted", "\"\",x\n", ',', {{"", "x"}}, {1}},
        {"quoted last field, CR LF", "x,\"y\"\r\nz\r\n", ',', {{"x", "y"}, {"z"}}, {1, 2}},
        {"line breaks inside quotes",
         "\"l1\r\nl2\",x\r\n\"m\nn\"\r\ny\r\n",
         ',',
         {{"l1\r\nl2", "x"}, {"m\nn"}, {"y"}},
         {1, 3, 5}},
        {"CR inside an unquoted field stays", "a\rb,c\n", ',', {{"a\rb", "c"}}, {1}},
        {"semicolon", "a;\"b;c\";d\n", ';', {{"a", "b;c", "d"}}, {1}},
        {"tab, commas are data", "a,b\tc\n", '\t', {{"a,b", "c"}}, {1}},
        {"empty input", "", ',', {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parsed const p = parse(c.input, c.delimiter);
        EXPECT_EQ(p.values, c.values);
        EXPECT_EQ(p.lines, c.lines);
    }
}

TEST(CsvReader, RecordSpansLeaveTheTerminatorOut)
{
    // The CR LF behind the first record is left out whole, while the one between the quotes of the
    // last record stays, because there it is content.
    parsed const p = parse("a,\"b\"\r\nc\n\"d\r\ne\"");
    EXPECT_EQ(p.records, (std::vector<std::string>{"a,\"b\"", "c", "\"d\r\ne\""}));
}

TEST(CsvReader, ReportsMalformedInputWithItsLine)
{
    struct bad {
        const char* name;
        std::string input;
        std::size_t line;
    };
    const std::vector<bad> cases = {
        {"quote inside an unquoted field", "ok\nab\"c,d\n", 2},
        {"text after the closing quote", "x\ny\n\"ab\"c\n", 3},
        {"CR after the closing quote, then text", "\"a\"\rb\n", 1},
        {"quote never closed", "x\n\"open\n\nmore", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse(c.input);
            // Reached only if parse returned normally. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no csv_error";
        } catch (const csv_error& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
        }
    }
}

TEST(CsvWriter, QuotesOnlyWhereNeededAndReadsBack)
{
    struct out_case {
        std::string value;
        char delimiter;
        std::string field;
    };
    // Quoting depends on the delimiter in use: "a,b" needs it under a comma and not under a
    // semicolon. A lone CR needs it as well, since an unquoted "cr\r" at the end of the input
    // would be read back as "cr".
    const std::vector<out_case> cases = {
        {"plain", ',', "plain"},
        {"", ',', ""},
        {"with space ", ',', "with space "},
        {"a,b", ',', "\"a,b\""},
        {"a,b", ';', "a,b"},
        {"a;b", ';', "\"a;b\""},
        {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"l1\r\nl2", ',', "\"l1\r\nl2\""},
        {"cr\r", ',', "\"cr\r\""},
        {"lf\n", ',', "\"lf\n\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A first field and a delimiter stand before the tested one. They show that the writer
        // appends instead of replacing, and they let the empty value read back as a second field,
        // where empty input alone would give no record.
        std::string out = "x";
        out.push_back(c.delimiter);
        csv_append_field(out, c.value, c.delimiter);
        EXPECT_EQ(out.substr(2), c.field);
        parsed const p = parse(out, c.delimiter);
        // An ASSERT, because the next line indexes values[0], which must exist.
        ASSERT_EQ(p.values.size(), 1u);
        EXPECT_EQ(p.values[0], (std::vector<std::string>{"x", c.value}));
    }
}

TEST(CsvBoundary, FindsTheLastLineBreakOutsideQuotesAcrossPieces)
{
    std::string const data = "a,\"x\ny\"\nb,\"open\nstill\"\nc";
    // Whole: the LF before "c" is the last boundary.
    bool in_quotes = false;
    // A boundary is the offset just behind the LF: that LF is at 22 and the result is 23, the
    // position of "c" in these 24 bytes.
    EXPECT_EQ(csv_last_boundary(data, 0, in_quotes), data.size() - 1);
    EXPECT_FALSE(in_quotes);

    // Fed in two pieces cut inside the second quoted field: the LF inside the
    // quotes is no boundary, the state carries over.
    std::size_t const cut = data.find("still");
    in_quotes = false;
    EXPECT_EQ(csv_last_boundary(std::string_view(data).substr(0, cut), 0, in_quotes),
              data.find("b,"));
    EXPECT_TRUE(in_quotes);
    // The second call gets the whole data again with the offset to resume from, and its result
    // still counts from the start of the data. Without the carried state the quote after "still"
    // would seem to open a field, and the LF behind it would be no boundary.
    EXPECT_EQ(csv_last_boundary(data, cut, in_quotes), data.size() - 1);
}

TEST(CsvHeader, MeasuredOnlyOnceWholeAsTheInputArrives)
{
    constexpr std::size_t more = std::string_view::npos;
    struct header_case {
        const char* name;
        std::string input;
        bool at_end;
        std::size_t size;
    };
    const std::vector<header_case> cases = {
        {"whole header", "a,b\r\n1,2\n", false, 5},
        {"no terminator yet", "a,b", false, more},
        {"no terminator at the end", "a,b", true, 3},
        {"quoted line break", "\"a\nb\",c\n", false, 8},
        {"quote open so far", "\"a\nb", false, more},
        {"empty input", "", true, 0},
        {"byte order mark", "\xEF\xBB\xBF\"a\",b\n1\n", false, 9},
        {"byte order mark cut short", "\xEF\xBB", false, more},
        {"byte order mark alone", "\xEF\xBB\xBF", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        EXPECT_EQ(csv_header_size(c.input, ',', c.at_end, names), c.size);
    }
    // Without a header only the byte order mark comes before the records.
    const std::vector<header_case> marks = {
        {"byte order mark", std::string(utf8_bom) + "a,b\n", false, 3},
        {"byte order mark cut short", "\xEF\xBB", false, more},
        {"a record that starts like one", "\xEF\xBB", true, 0},
        {"no byte order mark", "a", false, 0},
        {"empty input", "", true, 0},
    };
    for (const auto& c : marks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csv_bom_size(c.input, c.at_end), c.size);
    }
    try {
        std::vector<std::string> names;
        csv_header_size("a,\"b", ',', true, names);
        ADD_FAILURE() << "an unclosed quote at the end must be malformed";
    } catch (const column_choice_error& e) {
        EXPECT_EQ(e.status(), exit_failed);
        EXPECT_STREQ(e.what(), "line 1: malformed CSV: quoted field not closed before the end "
                               "of the input");
    }
}

// The names of the header at the start of `input`, read as the tool reads them.
std::vector<std::string> names_of(std::string_view input)
{
    std::vector<std::string> names;
    csv_header_size(input, ',', true, names);
    return names;
}

TEST(CsvColumns, ChosenByNameNumberOrListEachOnce)
{
    std::string const header = "\xEF\xBB\xBFid,\"a,b\",pw,a,note\r\n";
    struct choice_case {
        std::vector<std::string> values;
        std::vector<std::size_t> columns;
    };
    const std::vector<choice_case> cases = {
        {{"id"}, {0}},              // the byte order mark is no part of the name
        {{"a,b"}, {1}},             // a name as a whole before a list
        {{"pw,1"}, {0, 2}},         // a list, by name and number
        {{"5", "pw", "3"}, {2, 4}}, // repeated, in any order, each once
        {{"note,a,2"}, {1, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values.front());
        EXPECT_EQ(csv_choose_columns(c.values, names_of(header)), c.columns);
    }
    EXPECT_EQ(csv_choose_columns({"7,2"}, {}), (std::vector<std::size_t>{1, 6}));

    struct error_case {
        std::string value;
        std::string header;
        std::string message;
    };
    const std::vector<error_case> errors = {
        {"x,id", header,
         "no column named \"x\" in the header; its columns: \"id\", \"a,b\", \"pw\", \"a\", "
         "\"note\""},
        // Lines that end in CR alone are one record; the names show the CRs.
        {"pw", "p\tw\r1\r2\r",
         "no column named \"pw\" in the header; its columns: "
         "\"p\\tw\\r1\\r2\" (a CR that no LF follows does not end a line: "
         "lines end in LF or CR LF)"},
        {"k", "\n", "no column named \"k\" in the header; its columns: \"\""},
        {"6", header, "-c/--column: the header has only 5 columns"},
        {"0", "", "-c/--column: no column 0 (columns are counted from 1)"},
        {"1,", header, "-c/--column: an empty column in \"1,\""},
        {"k", "k,v,k,k\n",
         "-c/--column: the header names \"k\" more than once, in columns 1, 3 "
         "and 4"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.value);
        try {
            csv_choose_columns({e.value}, names_of(e.header));
            ADD_FAILURE() << "no error";
        } catch (const column_choice_error& error) {
            EXPECT_EQ(error.status(), exit_usage);
            EXPECT_EQ(error.what(), e.message);
        }
    }
}

} // namespace
} // namespace textcrypt::cli
