// Ray-type lists of the script casts: "all", or names with "+" (or nothing)
// to include and "-" to exclude.
#include "physics/physicssettings.h"

#include <sstream>

void PhysicsSettings::ray_type_masks(const std::string& text, uint32_t& include, uint32_t& exclude) {
    include = 0;
    exclude = 0;
    if (text == "all") {
        include = 0xFFFFFFFFu;
        return;
    }
    std::istringstream words(text);
    std::string token;
    while (words >> token) {
        if (!token.empty() && token[0] == '+')
            token.erase(0, 1);
        uint32_t* mask = &include;
        if (!token.empty() && token[0] == '-') {
            token.erase(0, 1);
            mask = &exclude;
        }
        if (!token.empty())
            *mask |= 1u << ray_type_index(kvl::idstring(token.c_str()));
    }
}
