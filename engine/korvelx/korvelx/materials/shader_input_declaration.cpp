#include "korvelx/materials/shader_input_declaration.h"

#include "korvelx/config/node.h"

namespace kvl {

namespace {

void read_base_settings(const Node& element, ShaderInputDeclaration::ShaderVariableSettingsBase& settings) {
    element.get_parameter("name", settings.name);
    element.get_parameter("ui_name", settings.ui_name);
    element.get_parameter("ui_type", settings.ui_type);
}

std::unique_ptr<ShaderInputDeclaration::ShaderVariableSettingsBase> read_variable_settings(const Node& element,
                                                                                           uint8_t& type) {
    const std::string& type_text = element.parameter("type");
    if (type_text == "texture") {
        type = ShaderInputDeclaration::TEXTURE;
        auto settings = std::make_unique<ShaderInputDeclaration::TextureVariableSettings>();
        read_base_settings(element, *settings);
        element.get_parameter("expects_gamma_corrected", settings->expects_gamma_corrected);
        return settings;
    }
    if (type_text == "vector3") {
        type = ShaderInputDeclaration::VECTOR3;
        auto settings = std::make_unique<ShaderInputDeclaration::Vector3VariableSettings>();
        read_base_settings(element, *settings);
        element.get_parameter("min", settings->min);
        element.get_parameter("max", settings->max);
        element.get_parameter("step", settings->step);
        element.get_parameter("default", settings->default_value);
        return settings;
    }
    // Unknown or missing types are scalars.
    type = ShaderInputDeclaration::SCALAR;
    auto settings = std::make_unique<ShaderInputDeclaration::ScalarVariableSettings>();
    read_base_settings(element, *settings);
    element.get_parameter("min", settings->min);
    element.get_parameter("max", settings->max);
    element.get_parameter("step", settings->step);
    element.get_parameter("default", settings->default_value);
    return settings;
}

} // namespace

void ShaderInputDeclaration::load(const Node& element) {
    for (const Node& child : element.children()) {
        if (child.name() == idstring("variable")) {
            Variable variable;
            variable.settings = read_variable_settings(child, variable.type);
            variables.push_back(std::move(variable));
        } else if (child.name() == idstring("vertex_declaration")) {
            load_vertex_declaration(child);
        }
    }
}

void ShaderInputDeclaration::load_vertex_declaration(const Node& element) {
    const idstring channel_tag("channel");
    const idstring custom_tag("custom_channel");
    for (const Node& child : element.children()) {
        const bool custom = child.name() == custom_tag;
        if (!custom && child.name() != channel_tag)
            continue;
        Channel channel;
        child.get_parameter("component", channel.component);
        child.get_parameter("type", channel.type);
        if (custom) {
            channel.custom = std::make_unique<std::array<CustomComponent, 4>>();
            const size_t n = std::min<size_t>(4, child.children().size());
            for (size_t k = 0; k < n; ++k) {
                const Node& source = child.children()[k];
                CustomComponent& component = (*channel.custom)[k];
                source.get_parameter("ui_name", component.ui_name);
                source.get_parameter("min", component.min);
                source.get_parameter("max", component.max);
                source.get_parameter("step", component.step);
                source.get_parameter("default", component.default_value);
            }
        }
        channels.push_back(std::move(channel));
    }
}

const char* variable_type_name(uint8_t type) {
    switch (type) {
    case ShaderInputDeclaration::TEXTURE:
        return "texture";
    case ShaderInputDeclaration::VECTOR3:
        return "vector3";
    default:
        return "scalar";
    }
}

} // namespace kvl
