#include "encoding/base64.h"

namespace textcrypt {

// RFC 4648, Table 1.
const char base64_alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace textcrypt
