// The UTF-8 byte order mark that some programs (Excel, Notepad) write at the
// start of a file.
#ifndef TEXTCRYPT_CLI_BYTE_ORDER_MARK_H
#define TEXTCRYPT_CLI_BYTE_ORDER_MARK_H

#include <string_view>

namespace textcrypt::cli {

inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

} // namespace textcrypt::cli

#endif
