#include "texgen/combiner_modifier.h"

#include "korvelx/config/node.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/texture_channels.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tg {

namespace combiner_names {

const kvl::idstring& depth_name() { static const kvl::idstring n("depth"); return n; }
const kvl::idstring& depth_s_name() { static const kvl::idstring n("depth_s"); return n; }
const kvl::idstring& depth_e_name() { static const kvl::idstring n("depth_e"); return n; }
const kvl::idstring& depth_clip_name() { static const kvl::idstring n("depth_clip_space"); return n; }
const kvl::idstring& depth_s_clip_name() { static const kvl::idstring n("depth_s_clip_space"); return n; }
const kvl::idstring& depth_e_clip_name() { static const kvl::idstring n("depth_e_clip_space"); return n; }
const kvl::idstring& depth_state_name() { static const kvl::idstring n("depth_clip_space_state"); return n; }
const kvl::idstring& depth_s_state_name() { static const kvl::idstring n("depth_s_clip_space_state"); return n; }
const kvl::idstring& depth_e_state_name() { static const kvl::idstring n("depth_e_clip_space_state"); return n; }

bool read_depth(const kvl::Node& node, const char* attribute, DepthValue& depth) {
    std::string text;
    if (!node.get_parameter(kvl::idstring(attribute), text))
        return false;
    depth = DepthValue::parse(text);
    return true;
}

uint32_t bits_of(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace combiner_names
using namespace combiner_names;

DepthValue DepthValue::parse(const std::string& text) {
    DepthValue depth;
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        depth.value = float(std::atof(text.c_str()));
        return depth;
    }
    const size_t n = text.size();
    if (n > 2 && text[n - 2] == '.' && text[n - 1] >= 'x' && text[n - 1] <= 'z') {
        depth.variable = kvl::idstring::from_string(text.substr(0, n - 2));
        depth.component = text[n - 1] - 'x';
    } else {
        depth.variable = kvl::idstring::from_string(text);
    }
    return depth;
}

float DepthValue::resolve(kvl::Material* material) const {
    if (variable.empty())
        return value;
    if (!material)
        return 0.0f;
    if (component < 0)
        return material->scalar(variable);
    const kvl::Vector3& v = material->vector(variable);
    return component == 0 ? v.x : component == 1 ? v.y : v.z;
}

float clip_space_depth(float depth) {
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    float clip = depth;
    if (environment && environment->camera) {
        const kvl::Matrix4& p = environment->camera->render_projection();
        clip = (p.m[2][2] * depth + p.m[3][2]) / depth;
    }
    // A NaN (depth 0 on the camera plane) reads as the near end.
    return clip >= 0.0f ? std::min(clip, 1.0f) : 0.0f;
}

bool CombinerModifierParameters::load_from_xml(const kvl::Node& node) {
    ModifierParameters::load_from_xml(node);
    node.get_parameter(kvl::idstring("src_respect_viewport"), src_respect_viewport);
    node.get_parameter(kvl::idstring("dst_respect_viewport"), dst_respect_viewport);
    depth_start = DepthValue{};
    depth_end = DepthValue{};
    if (!read_depth(node, "depth", depth_start)) {
        read_depth(node, "depth_s", depth_start);
        read_depth(node, "depth_e", depth_end);
    }
    sources.clear();
    const kvl::idstring* channels = kvl::texture_channels();
    for (uint32_t channel = 0; channel < kvl::TEXTURE_CHANNEL_COUNT; ++channel) {
        kvl::idstring name;
        if (node.get_parameter(channels[channel], name))
            sources.emplace_back(channel, name);
    }
    return true;
}

std::unique_ptr<Modifier> CombinerModifierParameters::create_modifier(EffectInstanceInterface& instance) {
    return std::make_unique<CombinerModifier>(*this, instance);
}

kvl::Texture* source_texture(EffectInstanceInterface& instance, kvl::idstring name) {
    kvl::Texture* texture = instance.render_target(name);
    return texture ? texture : instance.interface().setup().source;
}

std::vector<std::pair<kvl::idstring, uint32_t>> CombinerModifier::DepthSP::custom_variables() {
    return {{depth_name(), kvl::VARIABLE_SCALAR},        {depth_clip_name(), kvl::VARIABLE_SCALAR},
            {depth_state_name(), kvl::VARIABLE_STATE},   {depth_s_name(), kvl::VARIABLE_SCALAR},
            {depth_s_clip_name(), kvl::VARIABLE_SCALAR}, {depth_s_state_name(), kvl::VARIABLE_STATE},
            {depth_e_name(), kvl::VARIABLE_SCALAR},      {depth_e_clip_name(), kvl::VARIABLE_SCALAR},
            {depth_e_state_name(), kvl::VARIABLE_STATE}};
}

float CombinerModifier::DepthSP::scalar(kvl::idstring name) {
    const CombinerModifierParameters& p = _owner->combiner_parameters();
    kvl::Material* material = _owner->material();
    if (name == depth_name() || name == depth_s_name())
        return p.depth_start.resolve(material);
    if (name == depth_e_name())
        return p.depth_end.resolve(material);
    if (name == depth_clip_name() || name == depth_s_clip_name())
        return clip_space_depth(p.depth_start.resolve(material));
    if (name == depth_e_clip_name())
        return clip_space_depth(p.depth_end.resolve(material));
    return 0.0f;
}

uint32_t CombinerModifier::DepthSP::state(kvl::idstring name) {
    const CombinerModifierParameters& p = _owner->combiner_parameters();
    kvl::Material* material = _owner->material();
    if (name == depth_state_name() || name == depth_s_state_name())
        return bits_of(clip_space_depth(p.depth_start.resolve(material)));
    if (name == depth_e_state_name())
        return bits_of(clip_space_depth(p.depth_end.resolve(material)));
    return 0;
}

CombinerModifier::CombinerModifier(CombinerModifierParameters& parameters, EffectInstanceInterface& instance)
    : Modifier(parameters, instance), _depth(*this) {
    _geometry.set_material(material());
    _geometry.src_respect_viewport = parameters.src_respect_viewport;
    _geometry.dst_respect_viewport = parameters.dst_respect_viewport;
    _geometry.destination = destination();
    _geometry.custom_parameters().append(&_depth);
    if (kvl::CustomSP* shared = instance.interface().setup().shader_parameters)
        _geometry.custom_parameters().append(shared);
    if (material())
        _geometry.custom_parameters().append(material());
    uint32_t set = 0;
    for (const auto& [channel, name] : parameters.sources)
        _geometry.set_source(channel, set++, source_texture(instance, name));
}

void CombinerModifier::render(EffectInstanceInterface& instance, kvl::RenderDevice& device) {
    Modifier::render(instance, device);
    refresh_render_template();
    _geometry.set_render_template(render_template());
    _geometry.render(device);
}

} // namespace tg
