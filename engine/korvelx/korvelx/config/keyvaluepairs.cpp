#include "korvelx/config/keyvaluepairs.h"

#include "korvelx/utility/error.h"

#include <sstream>

namespace kvl {

bool KeyValuePairs::operator==(const KeyValuePairs& rhs) const {
    if (size() != rhs.size())
        return false;
    for (int i = 0; i < size(); ++i) {
        KVL_CHECK(key(i) == rhs.key(i));
        if (value(i) != rhs.value(i))
            return false;
    }
    return true;
}

bool KeyValuePairs::operator<(const KeyValuePairs& rhs) const {
    if (size() != rhs.size())
        return size() < rhs.size();
    for (int i = 0; i < size(); ++i) {
        KVL_CHECK(key(i) == rhs.key(i));
        if (value(i) != rhs.value(i))
            return value(i) < rhs.value(i);
    }
    return false;
}

std::string KeyValuePairs::to_string() const {
    std::ostringstream out;
    out << *this;
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const KeyValuePairs& pairs) {
    out << '{';
    for (int i = 0; i < pairs.size(); ++i)
        out << (i ? ", " : "") << pairs.key(i) << '=' << pairs.value(i);
    return out << '}';
}

} // namespace kvl
