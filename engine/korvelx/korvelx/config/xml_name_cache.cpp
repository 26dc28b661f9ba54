#include "korvelx/config/xml_name_cache.h"

#include <string>

namespace kvl::xmlparse {

namespace {

// Shorter texts first; equal lengths by their bytes as signed characters.
int compare(const char* a, size_t a_length, const char* b, size_t b_length) {
    if (a_length != b_length)
        return a_length < b_length ? -1 : 1;
    for (size_t i = 0; i < a_length; ++i) {
        const auto x = static_cast<signed char>(a[i]);
        const auto y = static_cast<signed char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

} // namespace

idstring NameCache::intern(const char* begin, const char* end) {
    const size_t length = static_cast<size_t>(end - begin);
    size_t low = 0;
    size_t high = _entries.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const Entry& entry = _entries[middle];
        if (compare(entry.text, entry.length, begin, length) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low < _entries.size() && compare(_entries[low].text, _entries[low].length, begin, length) == 0)
        return _entries[low].id;
    const idstring id = idstring::from_string(std::string(begin, length));
    _entries.insert(_entries.begin() + static_cast<std::ptrdiff_t>(low), Entry{id.c_str(), length, id});
    return id;
}

} // namespace kvl::xmlparse
