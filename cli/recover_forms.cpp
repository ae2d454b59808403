#include "recover_forms.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "csv.h"
#include "csv_columns.h"
#include "interrupt.h"
#include "record_cipher.h"
#include "recover_report.h"
#include "textcrypt.hpp"

namespace textcrypt::cli {
namespace {

class form_collector {
  public:
    explicit form_collector(framing frame) : frame_(frame) {}

    // Takes `record`, named `where` in messages ("record 3", "line 4, column 2").
    void take(std::string_view record, const std::string& where)
    {
        if (record.empty()) return;
        std::string bytes;
        try {
            bytes = decode_form(record);
        } catch (const std::invalid_argument&) {
            record_status const nul = record_status::form_holds_nul;
            throw setup_error(where + ": " + describe(nul) +
                              (frame_ == framing::null ? "" : nul_hint(nul)));
        }
        if (bytes.empty()) throw setup_error(where + ": not a form (it holds no Base64)");
        auto const [at, added] = sources_.try_emplace(bytes);
        form_source& source = at->second;
        if (added) source.first = sources_.size() - 1;
        source.places += (source.places.empty() ? "" : ", ") + where;
        if (source.doubt.empty()) source.doubt = doubt(record);
        forms_.push_back(std::move(bytes));
    }

    std::vector<std::string> distinct(std::vector<form_source>* sources) &&
    {
        std::vector<std::string> forms = search_forms(std::move(forms_));
        if (sources_.size() > forms.size())
            say(grouped(sources_.size()) + " distinct forms: the " + std::to_string(forms.size()) +
                " longest are taken, which rule out wrong keys as well as more would");
        if (sources != nullptr)
            for (const std::string& form : forms) sources->push_back(sources_[form]);
        return forms;
    }

  private:
    // What may be wrong with a record that should hold one whole form.
    std::string doubt(std::string_view record) const
    {
        if (frame_ != framing::csv && record.find_first_of(",;\"") != std::string_view::npos)
            return "it holds a comma, semicolon or quote: a CSV record read without --csv?";
        std::size_t characters = 0;
        for (char const c : record)
            characters += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' ||
                          c == '/' || c == '=';
        if (characters % 4 != 0)
            return "its Base64 is not whole groups of four: cut short, damaged, or a form "
                   "wrapped over two lines?";
        return "";
    }

    framing frame_;
    std::vector<std::string> forms_;
    std::map<std::string, form_source> sources_;
};

void read_delimited(std::string_view data, char terminator, form_collector& forms)
{
    std::size_t record = 0;
    while (!data.empty()) {
        std::size_t const end = std::min(data.find(terminator), data.size());
        forms.take(data.substr(0, end), "record " + std::to_string(++record));
        data.remove_prefix(std::min(end + 1, data.size()));
    }
}

void read_csv(std::string_view data, char delimiter, bool header,
              const std::vector<std::string>& values, form_collector& forms)
{
    std::size_t lead = 0;
    std::vector<std::size_t> columns;
    try {
        std::vector<std::string> names;
        lead = header ? csv_header_size(data, delimiter, true, names) : csv_bom_size(data, true);
        columns = csv_choose_columns(values, names);
    } catch (const column_choice_error& e) {
        throw setup_error(e.what());
    }
    std::string_view const body = data.substr(lead);
    auto const lines_before = static_cast<std::size_t>(
        std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(lead), '\n'));
    csv_reader reader(body, delimiter, 1 + lines_before);
    csv_record record;
    wiped_string value; // other columns of the record may be texts
    try {
        while (reader.next(record)) {
            for (std::size_t const column : columns) {
                std::string const where = "line " + std::to_string(record.line) + ", column " +
                                          std::to_string(column + 1);
                if (column >= record.fields.size())
                    throw setup_error(where + ": the record has no such column");
                csv_value(body, record.fields[column], value.bytes);
                forms.take(value.bytes, where);
            }
        }
    } catch (const csv_error& e) {
        throw setup_error(malformed_csv(e.line(), e.what()));
    }
}

} // namespace

std::vector<std::string> read_forms(input_files& in, const framing_settings& framing, bool header,
                                    const std::vector<std::string>& columns,
                                    std::vector<form_source>* sources)
{
    if (framing.kind != framing::csv) in.end_each_file_with(record_terminator(framing.kind));
    wiped_string input;
    while (in.read_some(input.bytes, 1 << 16) != 0) {
    }
    form_collector forms(framing.kind);
    if (interrupting_signal()) return {};
    if (framing.kind == framing::csv)
        read_csv(input.bytes, framing.delimiter, header, columns, forms);
    else
        read_delimited(input.bytes, record_terminator(framing.kind), forms);
    return std::move(forms).distinct(sources);
}

} // namespace textcrypt::cli
