#include "animation/modifiers/modifier.h"

#include "animation/blending/weight_ramp.h"
#include "animation/modifiers/displacement_modifier.h"
#include "animation/modifiers/dynamic_link_modifier.h"
#include "animation/modifiers/group_modifier.h"
#include "animation/modifiers/ik_modifier.h"
#include "animation/modifiers/offset_animation_modifier.h"
#include "animation/modifiers/shoulder_modifier.h"
#include "animation/modifiers/stand_modifier.h"

#include "korvelx/config/node.h"
#include "korvelx/utility/log.h"

#include <atomic>
#include <string>

namespace {
namespace modifier_detail {

std::atomic<int32_t> load_order{0};

// The kinds by their "type" text; each kind adds its row as it comes.
std::unique_ptr<animation::Modifier> make_kind(const std::string& type, animation::AnimatableSet* animatable_set) {
    if (type == "group")
        return std::make_unique<animation::GroupModifier>(animatable_set);
    if (type == "stand")
        return std::make_unique<animation::StandModifier>(animatable_set);
    if (type == "ik")
        return std::make_unique<animation::IKModifier>(animatable_set);
    if (type == "shoulder")
        return std::make_unique<animation::ShoulderModifier>(animatable_set);
    if (type == "displacement")
        return std::make_unique<animation::DisplacementModifier>(animatable_set);
    if (type == "link")
        return std::make_unique<animation::DynamicLinkModifier>(animatable_set);
    if (type == "offset")
        return std::make_unique<animation::OffsetAnimationModifier>(animatable_set);
    return nullptr;
}

} // namespace modifier_detail
} // namespace

namespace animation {

void Modifier::load(const kvl::Node& node) {
    static const kvl::idstring name_key("name"), blend_in_key("blend_in"), blend_out_key("blend_out");
    node.get_parameter(name_key, _name);
    node.get_parameter(blend_in_key, _blend_in);
    node.get_parameter(blend_out_key, _blend_out);
    _order = ++modifier_detail::load_order;
}

int32_t Modifier::last_order() { return modifier_detail::load_order.load(); }

std::unique_ptr<Modifier> Modifier::create(AnimatableSet* animatable_set, const kvl::Node& node) {
    static const kvl::idstring type_key("type");
    std::string type;
    node.get_parameter(type_key, type);
    std::unique_ptr<Modifier> modifier = modifier_detail::make_kind(type, animatable_set);
    if (!modifier) {
        kvl::log_err << "[Modifier] Invalid modifier type " << type << std::endl;
        return nullptr;
    }
    modifier->load(node);
    return modifier;
}

void ModifierInstance::reset() {
    _fade_time = _fade_elapsed = _weight = _fade_start_weight = _target_weight = 0.0f;
    _smooth = 1;
}

void ModifierInstance::blend_in(float time) {
    if (time == USE_DEFAULT_TIME)
        time = _blend_in;
    _fade_start_weight = _weight;
    _target_weight = 1.0f;
    _fade_time = time;
    _fade_elapsed = 0.0f;
    if (time == 0.0f)
        _weight = _fade_start_weight = 1.0f;
}

void ModifierInstance::blend_out(float time) {
    if (time == USE_DEFAULT_TIME)
        time = _blend_out;
    // A running fade-out that ends sooner goes on.
    if (_target_weight == 0.0f && time > _fade_time - _fade_elapsed)
        return;
    _fade_start_weight = _weight;
    _target_weight = 0.0f;
    _fade_time = time;
    _fade_elapsed = 0.0f;
    if (time == 0.0f)
        _weight = _fade_start_weight = 0.0f;
}

void ModifierInstance::update_blend(float step) {
    if (_fade_time == 0.0f)
        return;
    _fade_elapsed += step;
    if (_fade_elapsed >= _fade_time) {
        _weight = _fade_start_weight = _target_weight;
        _fade_time = _fade_elapsed = 0.0f;
        return;
    }
    float s = _fade_elapsed / _fade_time;
    if (_smooth == 1)
        s = smoothstep_fraction(s);
    _weight = (1.0f - s) * _fade_start_weight + s * _target_weight;
}

} // namespace animation
