#include "recover_forms.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "csv.h"
#include "csv_columns.h"
#include "interrupt.h"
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
            throw setup_error(where + ": a form holds no NUL byte" +
                              (frame_ == framing::null ? "" : " (NUL-separated forms need -0)"));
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

void read_csv(std::string_view data, const options& o, form_collector& forms)
{
    std::size_t lead = 0;
    std::vector<std::size_t> columns;
    try {
        lead = o.header ? csv_header_size(data, o.delimiter, true) : csv_bom_size(data, true);
        columns = csv_choose_columns(o.columns, o.header ? data.substr(0, lead) : "", o.delimiter);
    } catch (const column_choice_error& e) {
        throw setup_error(e.what());
    }
    std::string_view const body = data.substr(lead);
    auto const lines_before = static_cast<std::size_t>(
        std::count(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(lead), '\n'));
    csv_reader reader(body, o.delimiter, 1 + lines_before);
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

std::vector<std::string> read_forms(const options& o, input_files& in,
                                    std::vector<form_source>* sources)
{
    if (o.frame != framing::csv) in.end_each_file_with(record_terminator(o.frame));
    wiped_string input;
    while (in.read_some(input.bytes, 1 << 16) != 0) {
    }
    form_collector forms(o.frame);
    if (interrupting_signal()) return {};
    if (o.frame == framing::csv)
        read_csv(input.bytes, o, forms);
    else
        read_delimited(input.bytes, record_terminator(o.frame), forms);
    return std::move(forms).distinct(sources);
}

} // namespace textcrypt::cli
