#include "korvelx/config/database/entry_properties.h"

#include <algorithm>
#include <vector>

namespace kvl {

namespace {

std::vector<KeyValuePairs::Pair> pairs_by_key_text(const KeyValuePairs& properties) {
    std::vector<KeyValuePairs::Pair> pairs = properties.pairs();
    std::stable_sort(pairs.begin(), pairs.end(), [](const KeyValuePairs::Pair& a, const KeyValuePairs::Pair& b) {
        return IdstringTextLess()(a.first, b.first);
    });
    return pairs;
}

} // namespace

idstring property_value(const KeyValuePairs& properties, idstring key) {
    for (const KeyValuePairs::Pair& pair : properties.pairs())
        if (pair.first == key)
            return pair.second;
    return idstring();
}

bool has_property(const KeyValuePairs& properties, idstring key) {
    for (const KeyValuePairs::Pair& pair : properties.pairs())
        if (pair.first == key)
            return true;
    return false;
}

void set_property(KeyValuePairs& properties, idstring key, idstring value) {
    if (!has_property(properties, key)) {
        properties.add(key, value);
        return;
    }
    const std::vector<KeyValuePairs::Pair> pairs = properties.pairs();
    properties.clear();
    for (const KeyValuePairs::Pair& pair : pairs)
        properties.add(pair.first, pair.first == key ? value : pair.second);
}

void sort_properties_by_key_text(KeyValuePairs& properties) {
    const std::vector<KeyValuePairs::Pair> pairs = pairs_by_key_text(properties);
    properties.clear();
    for (const KeyValuePairs::Pair& pair : pairs)
        properties.add(pair.first, pair.second);
}

bool same_properties(const KeyValuePairs& a, const KeyValuePairs& b) { return a.pairs() == b.pairs(); }

bool properties_less(const KeyValuePairs& a, const KeyValuePairs& b) {
    return std::lexicographical_compare(a.pairs().begin(), a.pairs().end(), b.pairs().begin(), b.pairs().end());
}

std::string property_suffix(const KeyValuePairs& properties) {
    std::string suffix;
    for (const KeyValuePairs::Pair& pair : pairs_by_key_text(properties)) {
        suffix += '_';
        suffix += pair.second.c_str();
    }
    return suffix;
}

} // namespace kvl
