// The pass phrase a pass-phrase file holds, read as the tool reads its
// --passphrase-file, so that a file made with echo or an editor gives both
// database extensions the pass phrase the tool and the legacy programs use.
#ifndef TEXTCRYPT_CXX_PASS_PHRASE_FILE_H
#define TEXTCRYPT_CXX_PASS_PHRASE_FILE_H

#include <string_view>

namespace textcrypt::sql {

// The first line of `contents` (a file's bytes), without the LF that ends it
// and one CR before that LF; all of `contents` when it holds no LF (a CR at
// its end is then kept, as the tool keeps it). Views `contents`. An empty
// `contents` is a file never written, which the callers refuse, as the tool
// does; a lone line break gives the empty pass phrase.
inline std::string_view pass_phrase_of_file(std::string_view contents) noexcept
{
    std::size_t const end = contents.find('\n');
    if (end == std::string_view::npos) return contents;
    std::string_view line = contents.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

} // namespace textcrypt::sql

#endif
