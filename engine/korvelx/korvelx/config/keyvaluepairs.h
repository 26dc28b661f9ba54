#pragma once
// KeyValuePairs: the ordered (key, value) list that database entries keep
// their properties in. Two lists compare only when they hold the same keys in
// the same order; comparing lists with different keys is a failed check.
#include "korvelx/collections/idstring.h"

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kvl {

class KeyValuePairs {
public:
    using Pair = std::pair<idstring, idstring>;

    void add(idstring key, idstring value) { _pairs.emplace_back(key, value); }
    void clear() { _pairs.clear(); }
    int size() const { return static_cast<int>(_pairs.size()); }
    bool empty() const { return _pairs.empty(); }
    idstring key(int i) const { return _pairs[static_cast<size_t>(i)].first; }
    idstring value(int i) const { return _pairs[static_cast<size_t>(i)].second; }
    const std::vector<Pair>& pairs() const { return _pairs; }

    // Same length and equal values place by place.
    bool operator==(const KeyValuePairs& rhs) const;
    bool operator!=(const KeyValuePairs& rhs) const { return !(*this == rhs); }
    // The shorter list first; then the first differing value by identity.
    bool operator<(const KeyValuePairs& rhs) const;

    // "{key=value, key=value}"; "{}" when empty.
    std::string to_string() const;

private:
    std::vector<Pair> _pairs;
};

std::ostream& operator<<(std::ostream& out, const KeyValuePairs& pairs);

} // namespace kvl
