/*
 * Turns one batch of records into output. process copies the passthrough bytes, then sends the
 * rest to delimited or to csv, depending on the framing. Both run the cipher over a record or its
 * chosen fields and append either the result or the bytes as read. Each failure goes through fail,
 * which decides whether the work goes on. The three scratch strings are shared by these steps and
 * reused from record to record, so a value in them lasts only until the next apply.
 */
#include "batch_processor.h"

#include <algorithm>

#include "textcrypt.hpp"

namespace textcrypt::cli {

void batch_result::clear()
{
    records = 0;
    lines = 0;
    failures.clear();
    stopped = false;
    malformed = false;
    malformed_line = 0;
    malformed_what.clear();
}

std::string describe_failure(const framing_settings& settings, const record_failure& f,
                             std::uint64_t records_before, std::uint64_t lines_before)
{
    bool const csv = settings.kind == framing::csv;
    std::string message;
    if (csv) message = "line " + std::to_string(lines_before + f.line) + ": ";
    message += "record " + std::to_string(records_before + f.record + 1);
    if (csv && settings.columns.size() > 1) message += ", column " + std::to_string(f.column + 1);
    message += ": ";
    message += describe(f.status);
    // A NUL in a line may well mean records that end in NUL; in a CSV field
    // it does not.
    if (settings.kind == framing::lines) message += nul_hint(f.status);
    return message;
}

batch_processor::batch_processor(const framing_settings& settings, const record_cipher& cipher,
                                 bool keep_going)
    : settings_(settings), cipher_(cipher), keep_going_(keep_going)
{
}

batch_processor::~batch_processor()
{
    // process gives this storage back when it returns; this covers a batch left by an exception.
    secure_clear(value_);
    secure_clear(result_);
    secure_clear(scratch_);
}

bool batch_processor::fail(batch_result& result, record_failure failure)
{
    // Callers pass 0 as the index, and the count of records finished so far replaces it. So
    // records may go up only after a record's failures are noted; several failed fields of one CSV
    // record share one index.
    failure.record = result.records;
    result.failures.push_back(failure);
    // When the work goes on, the caller writes result_ for the failed record unless the cipher
    // keeps such records, so it has to be empty here.
    result_.clear();
    if (keep_going_) return true;
    result.stopped = true;
    return false;
}

bool batch_processor::written_as_read(std::string_view in, record_status status) const noexcept
{
    return status == record_status::done ? cipher_.passed_through(in)
                                         : cipher_.keeps_failed_records();
}

void batch_processor::process(std::string_view input, std::size_t passthrough, std::string& output,
                              batch_result& result)
{
    result.clear();
    append_wiped(output, input.substr(0, passthrough));
    if (settings_.kind == framing::csv) {
        result.lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n'));
        // Needs passthrough <= input.size(): substr would clamp a larger value, but this iterator
        // would run past the end.
        auto const header_lines =
            static_cast<std::size_t>(std::count(input.begin(), input.begin() + passthrough, '\n'));
        csv(input.substr(passthrough), 1 + header_lines, output, result);
    } else {
        delimited(input.substr(passthrough), output, result);
    }
    release_wiped(value_);
    release_wiped(result_);
    release_wiped(scratch_);
}

void batch_processor::delimited(std::string_view input, std::string& output, batch_result& result)
{
    bool const lines = settings_.kind == framing::lines;
    char const end = record_terminator(settings_.kind);
    std::size_t at = 0;
    while (at < input.size()) {
        std::size_t stop = input.find(end, at);
        // A last record without a terminator still counts and is written with one, so "a\nb" comes
        // out as two ended records. Empty input has no record at all.
        if (stop == std::string_view::npos) stop = input.size();
        std::string_view record = input.substr(at, stop - at);
        bool crlf = false;
        // The CR of a CR LF belongs to the line ending: the cipher must not see it, and it is put
        // back after the result. In NUL framing a CR is data.
        if (lines && !record.empty() && record.back() == '\r') {
            record.remove_suffix(1);
            crlf = true;
        }
        record_status const status = cipher_.apply(record, result_, scratch_);
        // Leaves before anything of this record is appended, so the output ends with the record
        // before it.
        if (status != record_status::done && !fail(result, {0, status})) return;
        std::string_view const written = written_as_read(record, status) ? record : result_;
        // Makes room for the record, a CR and the terminator, so that the plain appends below do
        // not reallocate and leave a copy of the output in freed memory.
        reserve_wiped(output, output.size() + written.size() + 2);
        output.append(written);
        if (crlf) output.push_back('\r');
        output.push_back(end);
        ++result.records;
        at = stop + 1;
    }
}

void batch_processor::csv(std::string_view input, std::size_t first_line, std::string& output,
                          batch_result& result)
{
    csv_reader reader(input, settings_.delimiter, first_line);
    std::size_t copied = 0; // input before this is in the output already
    try {
        while (reader.next(record_)) {
            if (!csv_fields(input, output, result, copied)) {
                // Bytes since the last replaced field are still owed to the output. copied is not
                // past record_.begin, because csv_fields put it back.
                append_wiped(output, input.substr(copied, record_.begin - copied));
                return;
            }
            ++result.records;
        }
        // The tail goes through as it is, so a last CSV record without a line end stays without
        // one.
        append_wiped(output, input.substr(copied));
    } catch (const csv_error& e) {
        // The reader moves its offset only after a whole record, so it still points at the start
        // of the malformed one.
        append_wiped(output, input.substr(copied, reader.offset() - copied));
        result.stopped = true;
        result.malformed = true;
        result.malformed_line = e.line();
        result.malformed_what = e.what();
    }
}

bool batch_processor::csv_fields(std::string_view input, std::string& output, batch_result& result,
                                 std::size_t& copied)
{
    std::vector<std::size_t> const& columns = settings_.columns;
    // Relies on columns being non-empty and ascending, so that the last is the largest. With
    // columns 1, 3 and 5 and a record of 3 fields, 5 is out of range and the first one lacking is
    // 3, shown to the user as column 4.
    if (columns.back() >= record_.fields.size()) {
        auto const lacking = std::find_if(columns.begin(), columns.end(), [&](std::size_t c) {
            return c >= record_.fields.size();
        });
        // Going on, the record stays as it was: nothing of it is copied yet.
        return fail(result, {0, record_status::missing_column, record_.line, *lacking});
    }
    std::size_t const output_before = output.size();
    std::size_t const copied_before = copied;
    for (std::size_t column : columns) {
        csv_field const& field = record_.fields[column];
        // The raw span is at least as long as the value, so csv_value fills it without
        // reallocating.
        reserve_wiped(value_, field.end - field.begin);
        csv_value(input, field, value_);
        record_status const status = cipher_.apply(value_, result_, scratch_);
        if (status != record_status::done && !fail(result, {0, status, record_.line, column})) {
            // Stopping: the output ends before this record, fields done included.
            secure_wipe(output.data() + output_before, output.size() - output_before);
            output.resize(output_before);
            copied = copied_before;
            return false;
        }
        if (written_as_read(value_, status)) continue; // its bytes go with the next copy
        append_wiped(output, input.substr(copied, field.begin - copied));
        // Worst case is a value made of quotes alone: each is doubled and two more enclose them.
        reserve_wiped(output, output.size() + 2 * result_.size() + 2);
        csv_append_field(output, result_, settings_.delimiter);
        // For the record a,b,c with column 1 turned into X, "a," and X are written now and copied
        // becomes 3; ",c" follows with the next copy.
        copied = field.end;
    }
    return true;
}

} // namespace textcrypt::cli
