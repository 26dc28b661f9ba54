// The scene model's animation groups: each a ramped time that the group's
// animatables read, played, stopped and queried by name.
#include "scene/models/scene_model.h"

#include "scene/ramped_group_time.h"
#include "scene/models/scene_model_loader_data.h"

#include "korvelx/controllers/animation.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>

SceneModel::AnimationGroupState* SceneModel::find_group(kvl::idstring name) {
    const auto found = _animations.find(name);
    if (found != _animations.end() && found->second.ramp)
        return &found->second;
    kvl::log_wrn << "[SceneModel] Could not find animation with name " << name.c_str() << " in "
                 << _object_data->_file_name << std::endl;
    return nullptr;
}

void SceneModel::add_animation_group(kvl::idstring name, bool playing, float start_time) {
    AnimationGroupState& group = _animations[name];
    if (!group.ramp) {
        kvl::make_global_timer();
        group.ramp = new kvl::RampedValue(kvl::global_game_clock());
    }
    kvl::RampedValue& r = *group.ramp;
    r.update();
    r.start_value = start_time;
    r.speed = 1.0f;
    r.stopped = !playing;
    r.has_target = false;
    r.wrap = false;
}

void SceneModel::bind_animation(kvl::idstring name, kvl::Animatable* object) {
    float length = 0.0f;
    bool loops = false;
    for (kvl::Controller* controller : object->controllers())
        if (controller) {
            length = std::max(length, controller->end_time());
            loops = loops || controller->is_looping();
        }
    const auto found = _animations.find(name);
    KVL_CHECK_MSG(found != _animations.end(), "Should never happen.");
    AnimationGroupState& group = found->second;
    group.length = std::max(group.length, length);
    group.loops = group.loops || loops;
    object->set_time_source(group.ramp);
}

void SceneModel::keep_awake_for_play() { keep_awake(1); }

// The group's ramp running forward from where it stands, without target or
// wrap; null for an unknown group.
kvl::RampedValue* SceneModel::start_ramp(kvl::idstring name, float speed) {
    AnimationGroupState* group = find_group(name);
    if (!group)
        return nullptr;
    ramped_group_time::start(*group->ramp, speed);
    return group->ramp;
}

void SceneModel::anim_play(kvl::idstring name, float speed) {
    if (start_ramp(name, speed))
        keep_awake_for_play();
}

void SceneModel::anim_play_to(kvl::idstring name, float target, float speed) {
    kvl::RampedValue* r = start_ramp(name, speed);
    if (!r)
        return;
    r->has_target = true;
    r->target = target;
    keep_awake_for_play();
}

void SceneModel::anim_play_loop(kvl::idstring name, float start, float end, float speed) {
    kvl::RampedValue* r = start_ramp(name, speed);
    if (!r)
        return;
    r->wrap = true;
    r->wrap_min = start;
    r->wrap_max = end;
    keep_awake_for_play();
}

void SceneModel::anim_set_time(kvl::idstring name, float time) {
    AnimationGroupState* group = find_group(name);
    if (!group)
        return;
    ramped_group_time::set_time(*group->ramp, time);
    keep_awake_for_play();
}

float SceneModel::anim_time(kvl::idstring name) {
    AnimationGroupState* group = find_group(name);
    if (!group)
        return 0.0f;
    return ramped_group_time::time(*group->ramp);
}

void SceneModel::anim_stop(kvl::idstring name) {
    AnimationGroupState* group = find_group(name);
    if (!group)
        return;
    group->ramp->reset();
    refresh_awake_state();
}

bool SceneModel::anim_is_playing(kvl::idstring name) {
    AnimationGroupState* group = find_group(name);
    if (!group)
        return false;
    kvl::RampedValue& r = *group->ramp;
    r.stop_at_target();
    if (r.stopped || !(group->length > 0.0f))
        return false;
    if (group->loops)
        return true;
    const float t = r.value();
    if (r.speed > 0.0f)
        return t <= group->length;
    if (r.speed < 0.0f)
        return t >= 0.0f;
    return false;
}

bool SceneModel::anim_is_playing_to(kvl::idstring name) {
    AnimationGroupState* group = find_group(name);
    return group && group->ramp->has_target;
}

float SceneModel::anim_playing_to(kvl::idstring name) {
    AnimationGroupState* group = find_group(name);
    return group ? group->ramp->target : 0.0f;
}

float SceneModel::anim_playing_speed(kvl::idstring name) {
    AnimationGroupState* group = find_group(name);
    return group ? group->ramp->speed : 0.0f;
}

float SceneModel::anim_length(kvl::idstring name) {
    AnimationGroupState* group = find_group(name);
    return group ? group->length : 0.0f;
}

void SceneModel::anim_groups(lua_State* L) const {
    lua_newtable(L);
    for (const auto& [name, group] : _animations) {
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
    }
}
