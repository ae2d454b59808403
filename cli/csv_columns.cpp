#include "csv_columns.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "csv.h"
#include "report.h"

namespace textcrypt::cli {
namespace {

// A malformed header is a fault in the data, so it gets exit_failed, unlike a bad choice, which
// gets exit_usage.
column_choice_error malformed(const csv_error& e)
{
    return column_choice_error(exit_failed, malformed_csv(e.line(), e.what()));
}

column_choice_error usage(const std::string& what)
{
    return column_choice_error(exit_usage, "-c/--column: " + what);
}

bool all_digits(std::string_view s) noexcept
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::size_t numbered_column(std::string_view number, const std::vector<std::string>& names,
                            bool header)
{
    std::size_t n = 0;
    // A number too large for size_t comes back as an error and is refused like 0, which would wrap
    // in the n - 1 below. Leading zeros pass: "007" is column 7.
    auto const [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (error != std::errc() || end != number.data() + number.size() || n == 0)
        throw usage("no column " + std::string(number) + " (columns are counted from 1)");
    // Without a header the width is unknown, so a number too large shows up only later, as a
    // missing column in each record that lacks it.
    if (header && n > names.size())
        throw usage("the header has only " + std::to_string(names.size()) +
                    (names.size() == 1 ? " column" : " columns"));
    return n - 1;
}

// The columns named `name`, in order.
std::vector<std::size_t> named_columns(std::string_view name, const std::vector<std::string>& names)
{
    // Collects every match, so that callers can tell a missing name from an ambiguous one.
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) found.push_back(i);
    return found;
}

std::string column_list(const std::vector<std::size_t>& columns)
{
    std::string list;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Indices 0, 2 and 4 give "1, 3 and 5".
        if (i > 0) list += i + 1 == columns.size() ? " and " : ", ";
        list += std::to_string(columns[i] + 1);
    }
    return list;
}

// `name` in quotes, each byte outside printable ASCII (a CR, a tab) written
// as an escape, so that a message shows what the header really holds.
std::string shown(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test,
        // which would escape UTF-8 text.
        auto const byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Room for the backslash, the x, two hex digits and the closing NUL.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c; // UTF-8 passes as it is
        }
    }
    return out + "\"";
}

// The header's names for a message: the first `most` of them, and how many
// there are when that is not all.
std::string listed(const std::vector<std::string>& names)
{
    constexpr std::size_t most = 20;
    if (names.empty()) return "none";
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < most; ++i)
        list += (i > 0 ? ", " : "") + shown(names[i]);
    if (names.size() > most) list += ", ... (" + std::to_string(names.size()) + " in all)";
    return list;
}

std::size_t named_column(std::string_view name, const std::vector<std::string>& names)
{
    // Names are compared byte for byte, so case and surrounding spaces count.
    std::vector<std::size_t> const found = named_columns(name, names);
    if (found.empty()) {
        // A header of lines that end in CR alone (old Mac files) is one
        // record: its names hold the CRs.
        bool const cr = std::any_of(names.begin(), names.end(), [](const std::string& n) {
            return n.find('\r') != std::string::npos;
        });
        throw column_choice_error(
            exit_usage, "no column named " + shown(name) +
                            " in the header; its columns: " + listed(names) +
                            (cr ? " (a CR that no LF follows does not end a line: lines end in "
                                  "LF or CR LF)"
                                : ""));
    }
    // A repeated name is refused rather than settled by the first match; the message gives the
    // numbers that can be used instead.
    if (found.size() > 1)
        throw usage("the header names \"" + std::string(name) + "\" more than once, in columns " +
                    column_list(found));
    return found.front();
}

} // namespace

column_choice_error::column_choice_error(int status, const std::string& what)
    : std::runtime_error(what), status_(status)
{
}

std::size_t csv_bom_size(std::string_view input, bool at_end) noexcept
{
    // The bytes so far could still become the mark: EF BB asks for more, and so does an empty
    // input, while "id" is settled at once as 0.
    if (!at_end && input.size() < utf8_bom.size() && utf8_bom.substr(0, input.size()) == input)
        return std::string_view::npos;
    return input.substr(0, utf8_bom.size()) == utf8_bom ? utf8_bom.size() : 0;
}

std::size_t csv_header_size(std::string_view input, char delimiter, bool at_end,
                            std::vector<std::string>& names)
{
    names.clear();
    std::size_t const bom = csv_bom_size(input, at_end);
    if (bom == std::string_view::npos) return bom;
    std::string_view const rest = input.substr(bom);
    csv_reader reader(rest, delimiter);
    csv_record record;
    try {
        if (!reader.next(record)) return at_end ? bom : std::string_view::npos;
        if (at_end || rest[record.next - 1] == '\n') {
            for (const csv_field& field : record.fields) {
                names.emplace_back();
                csv_value(rest, field, names.back());
            }
            return bom + record.next;
        }
    } catch (const csv_error& e) {
        // Before the end this may be a quoted field that goes on in the part
        // not read yet.
        if (at_end) throw malformed(e);
    }
    return std::string_view::npos;
}

std::vector<std::size_t> csv_choose_columns(const std::vector<std::string>& values,
                                            const std::vector<std::string>& names)
{
    bool const has_header = !names.empty();
    std::vector<std::size_t> columns;
    auto const choose = [&](std::string_view value) {
        columns.push_back(all_digits(value) ? numbered_column(value, names, has_header)
                                            : named_column(value, names));
    };
    for (std::string_view value : values) {
        if (all_digits(value) || named_columns(value, names).size() > 0) {
            choose(value);
            continue;
        }
        for (std::size_t at = 0;;) {
            std::size_t const comma = std::min(value.find(',', at), value.size());
            std::string_view const piece = value.substr(at, comma - at);
            if (piece.empty()) throw usage("an empty column in \"" + std::string(value) + "\"");
            choose(piece);
            if (comma == value.size()) break;
            at = comma + 1;
        }
    }
    if (columns.empty()) throw usage("no column given");
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
}

} // namespace textcrypt::cli
