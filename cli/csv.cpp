#include "csv.h"

#include <algorithm>
#include <cstring>

namespace textcrypt::cli {

csv_error::csv_error(std::size_t line, const std::string& what)
    : std::runtime_error(what), line_(line)
{
}

csv_reader::csv_reader(std::string_view buffer, char delimiter, std::size_t first_line)
    : buffer_(buffer), delimiter_(delimiter), line_(first_line)
{
}

// `at` is the offset of an opening quote; returns the offset past the closing one.
std::size_t csv_reader::quoted_field_end(std::size_t at)
{
    std::size_t const start_line = line_;
    std::size_t i = at + 1;
    for (;;) {
        void const* hit = std::memchr(buffer_.data() + i, '"', buffer_.size() - i);
        std::size_t const quote =
            hit ? static_cast<std::size_t>(static_cast<char const*>(hit) - buffer_.data())
                : buffer_.size();
        line_ +=
            static_cast<std::size_t>(std::count(buffer_.data() + i, buffer_.data() + quote, '\n'));
        if (quote == buffer_.size())
            throw csv_error(start_line, "quoted field not closed before the end of the input");
        if (quote + 1 < buffer_.size() && buffer_[quote + 1] == '"') {
            i = quote + 2;
            continue;
        }
        return quote + 1;
    }
}

bool csv_reader::next(csv_record& record)
{
    if (at_ >= buffer_.size()) return false;
    record.begin = at_;
    record.line = line_;
    record.fields.clear();
    std::size_t i = at_;
    for (;;) {
        csv_field field;
        field.begin = i;
        if (i < buffer_.size() && buffer_[i] == '"') {
            field.quoted = true;
            i = quoted_field_end(i);
            if (i < buffer_.size() && buffer_[i] != delimiter_ && buffer_[i] != '\n' &&
                !(buffer_[i] == '\r' && i + 1 < buffer_.size() && buffer_[i + 1] == '\n') &&
                !(buffer_[i] == '\r' && i + 1 == buffer_.size()))
                throw csv_error(line_, "text after the closing quote of a field");
        } else {
            while (i < buffer_.size() && buffer_[i] != delimiter_ && buffer_[i] != '\n') {
                if (buffer_[i] == '"') throw csv_error(line_, "quote inside an unquoted field");
                ++i;
            }
        }
        field.end = i;
        if (i < buffer_.size() && buffer_[i] == delimiter_) {
            record.fields.push_back(field);
            ++i;
            continue;
        }
        // The record ends here: at a LF, at CR LF, or at the end of the buffer
        // (where a lone CR is the last line's CR LF cut short). The CR goes with
        // the terminator, not with the field.
        if (!field.quoted && field.end > field.begin && buffer_[field.end - 1] == '\r') --field.end;
        record.fields.push_back(field);
        record.end = field.end;
        if (i < buffer_.size() && buffer_[i] == '\r') ++i;
        if (i < buffer_.size()) {
            ++i; // the LF
            ++line_;
        }
        record.next = i;
        at_ = i;
        return true;
    }
}

void csv_value(std::string_view buffer, const csv_field& field, std::string& value)
{
    value.clear();
    if (!field.quoted) {
        value.assign(buffer.data() + field.begin, field.end - field.begin);
        return;
    }
    std::size_t const last = field.end - 1; // the closing quote
    for (std::size_t i = field.begin + 1; i < last; ++i) {
        value.push_back(buffer[i]);
        if (buffer[i] == '"') ++i; // the second of a doubled quote
    }
}

bool csv_needs_quotes(std::string_view value, char delimiter) noexcept
{
    for (char c : value)
        if (c == delimiter || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

void csv_append_field(std::string& out, std::string_view value, char delimiter)
{
    if (!csv_needs_quotes(value, delimiter)) {
        out.append(value);
        return;
    }
    out.push_back('"');
    for (char c : value) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
}

std::size_t csv_last_boundary(std::string_view data, std::size_t from, bool& in_quotes) noexcept
{
    // From quote to quote: a doubled quote closes and reopens, which leaves
    // the state as it was. Between quotes, outside them, the last LF counts.
    std::size_t boundary = std::string_view::npos;
    std::size_t at = from;
    while (at < data.size()) {
        std::size_t const quote = data.find('"', at);
        if (!in_quotes) {
            std::size_t const stop = quote == std::string_view::npos ? data.size() : quote;
            std::size_t const lf = data.substr(at, stop - at).rfind('\n');
            if (lf != std::string_view::npos) boundary = at + lf + 1;
        }
        if (quote == std::string_view::npos) break;
        in_quotes = !in_quotes;
        at = quote + 1;
    }
    return boundary;
}

std::string malformed_csv(std::size_t line, std::string_view what)
{
    return "line " + std::to_string(line) + ": malformed CSV: " + std::string(what);
}

} // namespace textcrypt::cli
