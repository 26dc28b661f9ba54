#include "texgen/texture_filter_modifier.h"

#include "texgen/filter_definition.h"

#include "korvelx/config/node.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"

#include <array>

namespace tg {

namespace filter_names {

constexpr uint32_t filter_taps = 4;

const std::array<kvl::idstring, filter_taps>& weight_names() {
    static const std::array<kvl::idstring, filter_taps> names{"weight0", "weight1", "weight2", "weight3"};
    return names;
}
const std::array<kvl::idstring, filter_taps>& tap_names() {
    static const std::array<kvl::idstring, filter_taps> names{"tap0", "tap1", "tap2", "tap3"};
    return names;
}
const kvl::idstring& src_texture_name() { static const kvl::idstring n("src_texture"); return n; }
const kvl::idstring& samples_name() { static const kvl::idstring n("samples"); return n; }
const kvl::idstring& inv_source_name() { static const kvl::idstring n("inv_source_resolution"); return n; }
const kvl::idstring& inv_dest_name() { static const kvl::idstring n("inv_dest_resolution"); return n; }

// The tap's index, or filter_taps for a name that is not one.
uint32_t index_in(const std::array<kvl::idstring, filter_taps>& names, kvl::idstring name) {
    for (uint32_t i = 0; i < filter_taps; ++i)
        if (names[i] == name)
            return i;
    return filter_taps;
}

kvl::Vector3 inverse_resolution(kvl::Texture* texture) {
    if (!texture)
        return {};
    const kvl::ImageFormat& size = texture->description();
    return {size.width ? 1.0f / float(size.width) : 0.0f, size.height ? 1.0f / float(size.height) : 0.0f, 0.0f};
}

} // namespace filter_names
using namespace filter_names;

bool TextureFilterModifierParameters::load_from_xml(const kvl::Node& node) {
    ModifierParameters::load_from_xml(node);
    src_respect_viewport = dst_respect_viewport = true;
    node.get_parameter(kvl::idstring("src_respect_viewport"), src_respect_viewport);
    node.get_parameter(kvl::idstring("dst_respect_viewport"), dst_respect_viewport);
    const kvl::idstring src_key("src"), filter_key("filter");
    if (!node.has_parameter(src_key) || !node.has_parameter(filter_key))
        return false;
    node.get_parameter(src_key, src);
    node.get_parameter(filter_key, filter);
    bake_filter_taps = true;
    node.get_parameter(kvl::idstring("bake_filter_taps"), bake_filter_taps);
    return true;
}

std::unique_ptr<Modifier> TextureFilterModifierParameters::create_modifier(EffectInstanceInterface& instance) {
    return std::make_unique<TextureFilterModifier>(*this, instance);
}

std::vector<std::pair<kvl::idstring, uint32_t>> TextureFilterModifier::FilterCustomSP::custom_variables() {
    std::vector<std::pair<kvl::idstring, uint32_t>> variables;
    for (kvl::idstring name : weight_names())
        variables.emplace_back(name, kvl::VARIABLE_SCALAR);
    for (kvl::idstring name : tap_names())
        variables.emplace_back(name, kvl::VARIABLE_VECTOR3);
    variables.emplace_back(src_texture_name(), kvl::VARIABLE_TEXTURE);
    variables.emplace_back(samples_name(), kvl::VARIABLE_VECTOR3_LIST);
    variables.emplace_back(inv_source_name(), kvl::VARIABLE_VECTOR3);
    variables.emplace_back(inv_dest_name(), kvl::VARIABLE_VECTOR3);
    return variables;
}

const kvl::Vector3* TextureFilterModifier::FilterCustomSP::vector3_list(kvl::idstring name, uint32_t& count) {
    const FilterDefinition* filter = _owner->filter();
    count = 0;
    if (name != samples_name() || !filter)
        return nullptr;
    count = uint32_t(filter->samples.size());
    return filter->samples.data();
}

float TextureFilterModifier::FilterCustomSP::scalar(kvl::idstring name) {
    const FilterDefinition* filter = _owner->filter();
    const uint32_t tap = index_in(weight_names(), name);
    return filter && tap < filter->samples.size() ? filter->samples[tap].z : 0.0f;
}

const kvl::Vector3& TextureFilterModifier::FilterCustomSP::vector(kvl::idstring name) {
    static const kvl::Vector3 none{};
    // Shared by every filter and rewritten by each call.
    static kvl::Vector3 resolution;
    const FilterDefinition* filter = _owner->filter();
    if (const uint32_t tap = index_in(tap_names(), name); tap < filter_taps)
        return filter && tap < filter->samples.size() ? filter->samples[tap] : none;
    if (name == inv_source_name()) {
        resolution = inverse_resolution(source);
        return resolution;
    }
    if (name == inv_dest_name()) {
        resolution = inverse_resolution(_owner->destination());
        return resolution;
    }
    return none;
}

const kvl::Texture* TextureFilterModifier::FilterCustomSP::texture(kvl::idstring) { return source; }

TextureFilterModifier::TextureFilterModifier(TextureFilterModifierParameters& parameters,
                                             EffectInstanceInterface& instance)
    : Modifier(parameters, instance), _filter_parameters(*this) {
    _named_source = instance.render_target(parameters.src);
    _filter = instance.filter(parameters.filter);
    refresh_render_template();
    if (!render_template() && _filter)
        look_up_render_template(_filter->render_template);
    _geometry.set_material(material());
    _geometry.custom_parameters().append(&_filter_parameters);
    if (kvl::CustomSP* shared = instance.interface().setup().shader_parameters)
        _geometry.custom_parameters().append(shared);
    if (material())
        _geometry.custom_parameters().append(material());
    bind_source(_named_source ? _named_source : instance.interface().setup().source);
    if (parameters.bake_filter_taps)
        _geometry.set_taps(_filter);
    _geometry.src_respect_viewport = parameters.src_respect_viewport;
    _geometry.dst_respect_viewport = parameters.dst_respect_viewport;
    _geometry.destination = destination();
}

void TextureFilterModifier::bind_source(kvl::Texture* source) {
    _filter_parameters.source = source;
    for (uint32_t set = 0; set < filter_taps; ++set)
        _geometry.set_source(0, set, source);
}

void TextureFilterModifier::render(EffectInstanceInterface& instance, kvl::RenderDevice& device) {
    Modifier::render(instance, device);
    if (!_filter_parameters.source)
        if (kvl::Texture* late = instance.interface().setup().source)
            bind_source(late);
    refresh_render_template();
    _geometry.set_render_template(render_template());
    _geometry.render(device);
}

} // namespace tg
