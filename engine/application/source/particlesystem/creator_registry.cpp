#include "particlesystem/creator_registry.h"

#include <algorithm>

namespace effects_tng {

bool CreatorKeyOrder::operator()(const CreatorKey& a, const CreatorKey& b) const {
    if (a.size() != b.size())
        return a.size() > b.size();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), kvl::IdstringTextLess());
}

std::string tuple_text(const kvl::idstring* begin, const kvl::idstring* end) {
    std::string text = "(";
    for (const kvl::idstring* name = begin; name != end; ++name) {
        if (name != begin)
            text += ", ";
        text += name->to_string();
    }
    return text + ")";
}

const kvl::idstring* find_run(const kvl::idstring* begin, const kvl::idstring* end, const CreatorKey& key) {
    const auto found = std::search(begin, end, key.begin(), key.end());
    return found;
}

} // namespace effects_tng
