// The tool's CSV reader on any input: it either reads records that tile the
// buffer, each field inside its record and in order, or stops with a csv_error
// naming a line the input has. Every value read is written back as a field and
// read again to the same value (quotes added only where needed).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "csv.h"

namespace {

using namespace textcrypt::cli;

void check(bool condition)
{
    if (!condition) std::abort();
}

// The field written back, read as a record of its own, holds the same value.
void check_written_back(const std::string& value, char delimiter)
{
    std::string field;
    csv_append_field(field, value, delimiter);
    check(csv_needs_quotes(value, delimiter) == (field.size() != value.size()));
    csv_reader reader(field, delimiter);
    csv_record record;
    if (field.empty()) {
        check(!reader.next(record));
        return;
    }
    check(reader.next(record));
    check(record.fields.size() == 1);
    std::string again;
    csv_value(field, record.fields[0], again);
    check(again == value);
    check(!reader.next(record));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static constexpr char delimiters[] = {',', ';', '\t', '|'};
    char const delimiter = delimiters[data[0] % sizeof delimiters];
    std::string_view const buffer(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t const lines =
        1 + static_cast<std::size_t>(std::count(buffer.begin(), buffer.end(), '\n'));

    csv_reader reader(buffer, delimiter);
    csv_record record;
    std::size_t at = 0;
    std::string value;
    try {
        while (reader.next(record)) {
            check(record.begin == at && record.begin <= record.end);
            check(record.end <= record.next && record.next <= buffer.size());
            check(record.line >= 1 && record.line <= lines);
            check(!record.fields.empty());
            std::size_t field_at = record.begin;
            for (const csv_field& field : record.fields) {
                check(field_at <= field.begin && field.begin <= field.end);
                check(field.end <= record.end);
                field_at = field.end;
                csv_value(buffer, field, value);
                check_written_back(value, delimiter);
            }
            at = record.next;
        }
        check(at == buffer.size());
    } catch (const csv_error& e) {
        check(e.line() >= 1 && e.line() <= lines);
    }
    return 0;
}
