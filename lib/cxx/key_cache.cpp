#include "textcrypt.hpp"

namespace textcrypt {

key_cache::~key_cache() { secure_clear(bytes_); }

const pass_phrase_key& key_cache::for_pass_phrase(std::string_view pass_phrase)
{
    return key_for(source::pass_phrase, pass_phrase);
}

const pass_phrase_key& key_cache::for_raw_key(std::string_view raw_key)
{
    return key_for(source::raw_key, raw_key);
}

const pass_phrase_key& key_cache::key_for(source from, std::string_view bytes)
{
    if (key_ && source_ == from && bytes_ == bytes) return *key_;
    key_.reset();
    // Wiped in its whole capacity, so that storage the assignment gives up
    // holds no trace of the old bytes.
    secure_clear(bytes_);
    try {
        bytes_.assign(bytes);
        key_.emplace(from == source::pass_phrase ? pass_phrase_key(bytes)
                                                 : pass_phrase_key::from_raw_key(bytes));
    } catch (...) {
        secure_clear(bytes_);
        throw;
    }
    source_ = from;
    return *key_;
}

} // namespace textcrypt
