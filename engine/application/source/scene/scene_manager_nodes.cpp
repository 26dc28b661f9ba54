// The nodes of a "load_scene" node and the scene's animation groups: a
// length and a ramped time that the bound objects' controllers read.
#include "scene/scene_manager.h"
#include "scene/ramped_group_time.h"

#include "korvelx/controllers/animation.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/ramped_value.h"
#include "korvelx/utility/xml/xml_node.h"

#include <algorithm>
#include <cstdlib>

namespace ps3_name_collision {

void SceneManager::xml_node(const kvl::XMLNode& node) {
    static const kvl::idstring OBJECT("object"), GHOST("ghost"), LIGHT("light"),
        DEFAULT_SHADOW_LIGHT("default_shadow_light"), ANIMATION_GROUP("animation_group");
    if (node.kind() != kvl::XMLNode::ELEMENT)
        return;
    const kvl::idstring name = node.name();
    if (name == OBJECT) {
        object_node(node);
    } else if (name == GHOST) {
        kvl::log_wrn << "[SceneManager:xml_node]\"ghost\" tag should not be used." << " Should be named \"object\""
                     << std::endl;
        object_node(node);
    } else if (name == LIGHT) {
        light_node(node);
    } else if (name == DEFAULT_SHADOW_LIGHT) {
        shadow_light_node(node);
    } else if (name == ANIMATION_GROUP) {
        animation_group_node(node);
    }
}

void SceneManager::object_node(const kvl::XMLNode& node) {
    static const kvl::idstring NAME("name"), HIDDEN("hidden"), FORCE_SORT_DEPTH("force_sort_depth"),
        SHADOW_CASTER("shadow_caster");
    if (!node.has_parameter(NAME))
        return;
    const kvl::idstring name = node.parameter_id_or_default(NAME, kvl::idstring());
    kvl::Object3D* object = get_object(name);
    if (!object)
        return;
    if (node.parameter_or_default(HIDDEN, std::string()) == "true" && object->is_a(kvl::RenderableObject3D::TYPE_ID))
        static_cast<kvl::RenderableObject3D*>(object)->set_visibility(false);
    float depth = 0.0f;
    if (object->is_a(kvl::Model::TYPE_ID) && node.get_float_parameter(FORCE_SORT_DEPTH, depth))
        static_cast<kvl::Model*>(object)->set_sort_depth_override(depth);
    bool caster = false;
    if (node.get_bool_parameter(SHADOW_CASTER, caster) && caster)
        _shadow_casters.insert(name);
}

void SceneManager::light_node(const kvl::XMLNode& node) {
    static const kvl::idstring FLAGS("flags"), PROJECTION_TEXTURE("projection_texture");
    create_light(node.parameter_or_default(FLAGS, std::string()),
                 node.parameter_or_default(PROJECTION_TEXTURE, std::string()));
}

void SceneManager::shadow_light_node(const kvl::XMLNode& node) {
    static const kvl::idstring NAME("name");
    if (!node.has_parameter(NAME))
        return;
    kvl::Object3D* object = get_object(node.parameter_id_or_default(NAME, kvl::idstring()));
    if (object && object->is_a(kvl::Light::TYPE_ID))
        set_global_shadow_caster(static_cast<kvl::Light*>(object));
    else
        kvl::log_wrn << "[SceneManager] Failed hooking default shadow light. " << std::endl;
}

void SceneManager::animation_group_node(const kvl::XMLNode& node) {
    static const kvl::idstring NAME("name");
    const kvl::idstring group = node.parameter_id_or_default(NAME, kvl::idstring());
    if (group.empty())
        return;
    for (const kvl::XMLNode* child : node.child_list()) {
        if (child->kind() != kvl::XMLNode::ELEMENT)
            continue;
        const kvl::idstring name = child->parameter_id_or_default(NAME, kvl::idstring());
        kvl::Object3D* object = get_object(name);
        if (!object)
            kvl::log_err << "[SceneManager] <animation_group> -- no object named " << name.c_str() << std::endl;
        else
            bind_animation(group, object);
    }
}

void SceneManager::bind_animation(kvl::idstring group_name, kvl::Animatable* object) {
    float length = 0.0f;
    for (kvl::Controller* controller : object->controllers())
        if (controller)
            length = std::max(length, controller->end_time());
    AnimationGroup& group = _animations[group_name];
    if (!group.ramp) {
        kvl::make_global_timer();
        group.ramp = std::make_unique<kvl::RampedValue>(kvl::global_game_clock());
        group.ramp->reset();
    }
    group.length = std::max(group.length, length);
    object->set_time_source(group.ramp.get());
}

SceneManager::AnimationGroup* SceneManager::find_animation(kvl::idstring name) {
    const auto found = _animations.find(name);
    if (found != _animations.end())
        return &found->second;
    kvl::log_wrn << "[SceneManager] Could not find animation with name " << name.c_str() << std::endl;
    return nullptr;
}

void SceneManager::anim_play(kvl::idstring name, float speed) {
    AnimationGroup* group = find_animation(name);
    if (!group)
        return;
    ramped_group_time::start(*group->ramp, speed);
}

void SceneManager::anim_play_to(kvl::idstring name, float target, float speed) {
    AnimationGroup* group = find_animation(name);
    if (!group)
        return;
    kvl::RampedValue& r = *group->ramp;
    ramped_group_time::start(r, speed);
    r.has_target = true;
    r.target = target;
}

void SceneManager::anim_set_time(kvl::idstring name, float time) {
    AnimationGroup* group = find_animation(name);
    if (!group)
        return;
    ramped_group_time::set_time(*group->ramp, time);
}

void SceneManager::anim_stop(kvl::idstring name) {
    AnimationGroup* group = find_animation(name);
    if (group)
        group->ramp->reset();
}

float SceneManager::anim_time(kvl::idstring name) {
    AnimationGroup* group = find_animation(name);
    if (!group)
        return 0.0f;
    return ramped_group_time::time(*group->ramp);
}

float SceneManager::anim_length(kvl::idstring name) {
    AnimationGroup* group = find_animation(name);
    return group ? group->length : 0.0f;
}

bool SceneManager::anim_is_playing(kvl::idstring name) {
    AnimationGroup* group = find_animation(name);
    if (!group)
        return false;
    group->ramp->stop_at_target();
    return !group->ramp->stopped && group->ramp->value() < group->length;
}

} // namespace ps3_name_collision
