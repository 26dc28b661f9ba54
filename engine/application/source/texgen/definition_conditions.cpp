#include "texgen/definition_conditions.h"

#include "korvelx/config/node.h"

#include <sstream>
#include <string>

namespace tg {

namespace {

// The platform and renderer the definitions were written for; the data
// names them as on the original targets.
constexpr const char* definition_platform_name = "WIN32";
constexpr const char* definition_renderer_name = "DX9";

} // namespace

bool is_conditional_element(const kvl::Node& node) {
    static const kvl::idstring defined("defined"), ndefined("ndefined");
    return node.name() == defined || node.name() == ndefined;
}

bool has_dynamic_criteria(const kvl::Node& node) {
    static const kvl::idstring settings("render_settings"), caps("render_caps");
    return node.has_parameter(settings) || node.has_parameter(caps);
}

bool static_condition_holds(const kvl::Node& node) {
    static const kvl::idstring platform("platform"), renderer("renderer");
    if (node.has_parameter(platform)) {
        // Names separated by single blanks: "a  b" holds an empty name between.
        std::stringstream names(node.parameter(platform));
        std::string name;
        while (std::getline(names, name, ' '))
            if (name == definition_platform_name)
                return true;
        return false;
    }
    if (node.has_parameter(renderer))
        return node.parameter(renderer) == definition_renderer_name;
    return true;
}

std::vector<const kvl::Node*> part_children(const kvl::Node& node, bool first_part) {
    static const kvl::idstring else_tag("else");
    std::vector<const kvl::Node*> part;
    bool past_else = false;
    for (int i = 0; i < node.num_children(); ++i) {
        const kvl::Node& child = node.child(i);
        if (!past_else && child.name() == else_tag) {
            past_else = true;
            continue;
        }
        if (past_else != first_part)
            part.push_back(&child);
    }
    return part;
}

std::vector<const kvl::Node*> kept_children(const kvl::Node& node) {
    static const kvl::idstring ndefined("ndefined");
    const bool first = static_condition_holds(node) != (node.name() == ndefined);
    return part_children(node, first);
}

} // namespace tg
