// The tool's commands, one of which each run does.
#ifndef TEXTCRYPT_CLI_COMMAND_H
#define TEXTCRYPT_CLI_COMMAND_H

namespace textcrypt::cli {

// encrypt, decrypt, rekey and reseal work on records (record_cipher);
// recover finds keys (recover.h).
enum class tool_command { encrypt, decrypt, rekey, reseal, recover };

} // namespace textcrypt::cli

#endif
