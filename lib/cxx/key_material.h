// What a pass_phrase_key holds, and how a text is run through its keystream.
#ifndef TEXTCRYPT_CXX_KEY_MATERIAL_H
#define TEXTCRYPT_CXX_KEY_MATERIAL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "builtin/rc4.h"

namespace textcrypt {

// Every text is encrypted from the start of the keystream (each call of the
// exports starts afresh), so the keystream's first bytes are the same for all
// texts under one pass phrase: they are made once, and a text that fits in
// them takes nothing but an XOR. Longer texts go on from the RC4 state that
// made them. All of it is key material: wipe it when done.
struct key_material {
    static constexpr std::size_t prefix_size = 1024; // bytes of keystream made ahead
    std::uint8_t prefix[prefix_size];
    rc4_state after_prefix; // the state once the prefix was taken from it
};

// Throws zero_byte_error if `pass_phrase` holds a NUL byte: the exports see a
// pass phrase only up to its first NUL, so no key of the interface takes one.
void refuse_zero_byte_in_pass_phrase(std::string_view pass_phrase);

// Fills `material` from the 16-byte RC4 key `key`.
void make_key_material(key_material* material, const std::uint8_t* key,
                       std::size_t key_size) noexcept;

// Runs data through the keystream of one text, from its start, in as many
// pieces as the caller likes (each piece goes on where the last one stopped).
// Wipes the RC4 state it may have needed when it goes.
class keystream_cursor {
  public:
    explicit keystream_cursor(const key_material& material) noexcept : material_(material) {}
    ~keystream_cursor();
    keystream_cursor(const keystream_cursor&) = delete;
    keystream_cursor& operator=(const keystream_cursor&) = delete;

    // XORs the next `size` bytes of keystream into data[0 .. size), in place.
    void apply(std::uint8_t* data, std::size_t size) noexcept;

  private:
    const key_material& material_;
    std::size_t at_ = 0; // keystream bytes used so far
    rc4_state stream_;   // past the prefix only: the state for byte at_
};

} // namespace textcrypt

#endif
