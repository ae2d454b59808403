// Growing strings that hold texts without leaving copies behind: std::string
// frees its old storage unwiped when it grows, so these grow it themselves.
#ifndef TEXTCRYPT_CLI_WIPING_H
#define TEXTCRYPT_CLI_WIPING_H

#include <cstddef>
#include <string>
#include <string_view>

namespace textcrypt::cli {

// Makes s.capacity() at least `size` bytes, keeping the content; storage given
// up is wiped first. Grows at least by half, so appends stay amortised O(1).
void reserve_wiped(std::string& s, std::size_t size);

// Wipes `s` and gives its storage back to the heap: for storage grown for one
// large record, which kept would hold memory that the budget no longer sees.
void release_wiped(std::string& s) noexcept;

// A string that held texts, wiped when it goes, on every way out.
struct wiped_string {
    std::string bytes;
    ~wiped_string();
};

// Appends `bytes` to `s` by way of reserve_wiped.
inline void append_wiped(std::string& s, std::string_view bytes)
{
    reserve_wiped(s, s.size() + bytes.size());
    s.append(bytes);
}

} // namespace textcrypt::cli

#endif
