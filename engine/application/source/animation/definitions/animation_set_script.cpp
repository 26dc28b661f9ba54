// The script class "AnimationSet": animation lookups and samples of a bone's
// track. Each sampling call takes its own reference and lets go before it
// returns. An animation name the set does not hold answers nil; an unknown
// bone has no track and answers the method's fallback.
#include "animation/definitions/animatable_set.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_set.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"

#include "lua.h"

#include <cmath>

namespace {

using animation::Animation;
using animation::AnimationSet;

// A reference to the animation named by argument 2, held for one call.
class HeldAnimation {
public:
    HeldAnimation(lua_State* L, const char* method) {
        AnimationSet* set = kvl::script::reference_cast<AnimationSet>(L, 1);
        if (set == nullptr)
            kvl::script::throw_no_object(AnimationSet::TYPE_NAME, method);
        _set = set;
        _animation = set->animation(kvl::script::idstring_argument(L, 2));
    }
    ~HeldAnimation() {
        if (_animation)
            _animation->remove_reference();
    }
    HeldAnimation(const HeldAnimation&) = delete;
    HeldAnimation& operator=(const HeldAnimation&) = delete;

    Animation* get() const { return _animation; }
    // The bone of a name argument, -1 when the set does not know it.
    int32_t bone(lua_State* L, int index) const {
        const animation::AnimatableSet* bones = _set->animatable_set();
        return bones ? bones->index(kvl::script::idstring_argument(L, index)) : -1;
    }

private:
    AnimationSet* _set = nullptr;
    Animation* _animation = nullptr;
};

int total_duration(lua_State* L) {
    HeldAnimation held(L, "animation_total_duration");
    if (!held.get())
        return 0;
    lua_pushnumber(L, held.get()->length());
    return 1;
}

int total_displacement_amount(lua_State* L) {
    HeldAnimation held(L, "animation_total_displacement_amount");
    if (!held.get())
        return 0;
    const int32_t bone =
        kvl::script::integer_number(L, 3, "AnimationSet:animation_total_displacement_amount", "bone index");
    if (!held.get()->has_track(bone)) {
        lua_pushnumber(L, -1);
        return 1;
    }
    kvl::Vector3 start, end;
    held.get()->position(start, bone, 0.0f);
    held.get()->position(end, bone, held.get()->length());
    const float dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
    lua_pushnumber(L, std::sqrt(dx * dx + dy * dy + dz * dz));
    return 1;
}

int total_displacement(lua_State* L) {
    HeldAnimation held(L, "animation_total_displacement");
    if (!held.get())
        return 0;
    const int32_t bone = held.bone(L, 3);
    if (!held.get()->has_track(bone)) {
        lua_pushnil(L);
        return 1;
    }
    kvl::Vector3 start, end;
    held.get()->position(start, bone, 0.0f);
    held.get()->position(end, bone, held.get()->length());
    return kvl::script::push_vector3(L, kvl::Vector3(end.x - start.x, end.y - start.y, end.z - start.z));
}

int position_at(lua_State* L) {
    HeldAnimation held(L, "animation_position");
    if (!held.get())
        return 0;
    const int32_t bone = held.bone(L, 3);
    kvl::Vector3 position(0.0f, 0.0f, 0.0f);
    if (held.get()->has_track(bone))
        held.get()->position(position, bone, static_cast<float>(lua_tonumber(L, 4)));
    return kvl::script::push_vector3(L, position);
}

int rotation_at(lua_State* L) {
    HeldAnimation held(L, "animation_rotation");
    if (!held.get())
        return 0;
    const int32_t bone = held.bone(L, 3);
    // Without a track: the identity, as the position's fallback is zero.
    kvl::GQuat rotation(0.0f, 0.0f, 0.0f, 1.0f);
    if (held.get()->has_track(bone))
        held.get()->rotation(rotation, bone, static_cast<float>(lua_tonumber(L, 4)));
    return kvl::script::push_rotation(L, rotation);
}

int script_has_animation(lua_State* L) {
    AnimationSet* set = kvl::script::reference_cast<AnimationSet>(L, 1);
    if (set == nullptr)
        kvl::script::throw_no_object(AnimationSet::TYPE_NAME, "has_animation");
    lua_pushboolean(L, set->has_animation(kvl::script::idstring_argument(L, 2)));
    return 1;
}

int always_true(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}

} // namespace

void AnimationSet::register_script_methods(kvl::script::ClassBinding<AnimationSet>& binding) {
    binding.function("animation_total_duration", kvl::lua_guarded<total_duration>);
    binding.function("animation_total_displacement_amount", kvl::lua_guarded<total_displacement_amount>);
    binding.function("animation_total_displacement", kvl::lua_guarded<total_displacement>);
    binding.function("animation_position", kvl::lua_guarded<position_at>);
    binding.function("animation_rotation", kvl::lua_guarded<rotation_at>);
    binding.function("has_animation", kvl::lua_guarded<script_has_animation>);
    binding.function("is_animation_loaded", kvl::lua_guarded<always_true>);
    binding.function("cache", kvl::lua_guarded<always_true>);
    binding.function("uncache", kvl::lua_guarded<always_true>);
}
