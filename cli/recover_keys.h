// textcrypt recover --key-file KEYS FORMS...: the keys given (--key-file,
// --key-fd, --key-env, one or more) checked against the forms, for the step
// after a search that found several: each key under which every form
// decrypts to a text is written, as the search writes the keys it finds, in
// the order given. More forms than the search had rule the wrong ones out.
#ifndef TEXTCRYPT_CLI_RECOVER_KEYS_H
#define TEXTCRYPT_CLI_RECOVER_KEYS_H

#include "options.h"

namespace textcrypt::cli {

// As run_recover (recover.h): 0 when a key opens every form, 1 when none does.
int run_key_check(const options& o);

} // namespace textcrypt::cli

#endif
