// Which forms a search takes, and which of them can share a keystream.
#include <algorithm>
#include <bitset>

#include "search/text_rule.h"
#include "textcrypt.hpp"

namespace textcrypt {
namespace {

// At each position, the keystream bytes that give every form of a group an
// allowed byte there.
using keystream_sets = std::vector<std::bitset<256>>;

keystream_sets fitting_keystream(const std::string& form, text_rule rule)
{
    keystream_sets sets(form.size());
    for (std::size_t p = 0; p < form.size(); ++p)
        for (unsigned keystream = 0; keystream < 256; ++keystream) {
            auto const plain =
                static_cast<std::uint8_t>(static_cast<std::uint8_t>(form[p]) ^ keystream);
            sets[p][keystream] = p + 1 == form.size() ? plain == 0 : text_byte_allowed(plain, rule);
        }
    return sets;
}

// Whether one keystream fits both: at every position they share, a byte does.
bool share_a_keystream(const keystream_sets& a, const keystream_sets& b)
{
    std::size_t const common = std::min(a.size(), b.size());
    for (std::size_t p = 0; p < common; ++p)
        if ((a[p] & b[p]).none()) return false;
    return true;
}

void narrow(keystream_sets& group, const keystream_sets& form)
{
    for (std::size_t p = 0; p < std::min(group.size(), form.size()); ++p) group[p] &= form[p];
    if (form.size() > group.size())
        group.insert(group.end(), form.begin() + group.size(), form.end());
}

} // namespace

std::vector<std::string> search_forms(std::vector<std::string> decoded_forms)
{
    std::sort(decoded_forms.begin(), decoded_forms.end(),
              [](const std::string& a, const std::string& b) {
                  return a.size() != b.size() ? a.size() > b.size() : a < b;
              });
    decoded_forms.erase(std::unique(decoded_forms.begin(), decoded_forms.end()),
                        decoded_forms.end());
    if (decoded_forms.size() > max_search_forms) decoded_forms.resize(max_search_forms);
    return decoded_forms;
}

std::vector<std::vector<std::size_t>> group_forms(const std::vector<std::string>& decoded_forms,
                                                  text_rule rule)
{
    std::vector<keystream_sets> forms;
    for (const std::string& form : decoded_forms) forms.push_back(fitting_keystream(form, rule));
    // A form of no bytes fits no keystream, so shares none.
    auto const share = [&](std::size_t a, std::size_t b) {
        return !forms[a].empty() && !forms[b].empty() && share_a_keystream(forms[a], forms[b]);
    };
    // The forms that can share a keystream with the most others go first: the
    // forms of one key can all share theirs, while a damaged form or one
    // under another key fits only some of them by chance, and would otherwise
    // start a group that takes forms of that key away from the rest.
    std::vector<std::size_t> fitting(forms.size()), order(forms.size());
    for (std::size_t a = 0; a < forms.size(); ++a) {
        order[a] = a;
        for (std::size_t b = 0; b < forms.size(); ++b) fitting[a] += a != b && share(a, b);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return fitting[a] > fitting[b]; });

    std::vector<std::vector<std::size_t>> groups;
    std::vector<keystream_sets> keystreams; // of each group
    for (std::size_t const f : order) {
        std::size_t g = 0;
        if (forms[f].empty())
            g = groups.size();
        else
            while (g < groups.size() &&
                   (keystreams[g].empty() || !share_a_keystream(keystreams[g], forms[f])))
                ++g;
        if (g == groups.size()) {
            groups.emplace_back();
            keystreams.emplace_back();
        }
        groups[g].push_back(f);
        narrow(keystreams[g], forms[f]);
    }
    for (std::vector<std::size_t>& group : groups) std::sort(group.begin(), group.end());
    return groups;
}

found_keys::~found_keys() { secure_wipe(keys_.data(), keys_.capacity() * sizeof keys_[0]); }

bool found_keys::add(found_key key)
{
    auto at =
        std::lower_bound(keys_.begin(), keys_.end(), key.index,
                         [](const found_key& k, std::uint64_t index) { return k.index < index; });
    if (at != keys_.end() && at->index == key.index) {
        at->groups |= key.groups;
        return false;
    }
    if (keys_.size() == keys_.capacity()) {
        std::vector<found_key> grown;
        grown.reserve(std::max<std::size_t>(16, 2 * keys_.capacity()));
        grown.assign(keys_.begin(), keys_.end());
        auto const offset = at - keys_.begin();
        secure_wipe(keys_.data(), keys_.capacity() * sizeof keys_[0]);
        keys_.swap(grown);
        at = keys_.begin() + offset;
    }
    keys_.insert(at, key);
    return true;
}

} // namespace textcrypt
