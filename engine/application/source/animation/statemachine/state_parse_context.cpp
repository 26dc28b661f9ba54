#include "animation/statemachine/state_parse_context.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/log.h"

#include <cstdlib>

namespace animation {

bool read_constant_number(const kvl::Node& node, kvl::idstring attribute, const ConstantMap* constants, float& value) {
    if (!node.has_parameter(attribute))
        return false;
    const std::string& text = node.parameter(attribute);
    const char first = text.empty() ? '\0' : text[0];
    if ((first >= '0' && first <= '9') || first == '.' || first == '-' || first == '+') {
        value = static_cast<float>(std::atof(text.c_str()));
        return true;
    }
    if (constants != nullptr) {
        const auto found = constants->find(kvl::idstring::from_string(text));
        if (found != constants->end()) {
            value = found->second;
            return true;
        }
    }
    kvl::log_err << "[XMLConstants] No constant defined named " << text << std::endl;
    return false;
}

bool read_scaled_time(const kvl::Node& node, kvl::idstring attribute, const StateParseContext& context, float& value) {
    if (!read_constant_number(node, attribute, context.constants, value))
        return false;
    value *= context.time_scale;
    return true;
}

} // namespace animation
