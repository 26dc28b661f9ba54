#include "scene_description.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <map>

namespace {

const std::map<std::string, uint32_t>& clear_flag_names() {
    static const std::map<std::string, uint32_t> names = {
        {"surface", clear_surface}, {"depth", clear_depth}, {"stencil", clear_stencil}};
    return names;
}

uint32_t optional_clear_flags(const kvl::Node& node, const char* name) {
    const kvl::idstring key(name);
    return node.has_parameter(key) ? parse_clear_flags(node.parameter(key)) : 0;
}

} // namespace

uint32_t parse_clear_flags(const std::string& text) {
    uint32_t flags = 0;
    size_t start = 0;
    while (true) {
        const size_t bar = text.find('|', start);
        const std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        const auto found = clear_flag_names().find(piece);
        if (found != clear_flag_names().end())
            flags |= found->second;
        else
            kvl::log_wrn << "[LayerManager] Unknown clear flag: " << piece << " - skipping." << std::endl;
        if (bar == std::string::npos) return flags;
        start = bar + 1;
    }
}

void read_scene_description(SceneDescription& description, const kvl::Node& node) {
    const kvl::idstring layer_setup("layer_setup");
    if (!node.has_parameter(layer_setup))
        kvl::throw_check_failure("engine/application/source/scene", 40, "node.has_parameter(ID(layer_setup))",
                                 "Scene is lacking layer setup tag. (" + node.to_xml() + ")");
    description.layer_setup = node.parameter_id(layer_setup);
    const kvl::idstring loading("loading_scene");
    description.loading_scene = node.has_parameter(loading) && node.parameter(loading) == "true";
    description.pre_clear_flags = optional_clear_flags(node, "pre_clear_flags");
    description.post_clear_flags = optional_clear_flags(node, "post_clear_flags");
}
