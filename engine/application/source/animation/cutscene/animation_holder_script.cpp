// The script class "AnimationHolder": the length, bones and samples of the
// held animation, and "free", which lets its image go early.
#include "animation/cutscene/animation_holder.h"
#include "animation/cutscene/script_time.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/lua_boundary.h"

#include "lua.h"

namespace animation_holder_script {

using animation::AnimationHolder;

int length(lua_State* L) {
    lua_pushnumber(L, animation::holder_argument(L, 1, "AnimationHolder", "length").root()->length());
    return 1;
}

int bones(lua_State* L) {
    const BlobImage& root = *animation::holder_argument(L, 1, "AnimationHolder", "bones").root();
    lua_createtable(L, static_cast<int>(root.bone_count()), 0);
    for (uint32_t b = 0; b < root.bone_count(); ++b) {
        lua_pushstring(L, root.bone_name(b));
        lua_rawseti(L, -2, static_cast<int>(b) + 1);
    }
    return 1;
}

int bone_of(lua_State* L, const BlobImage& root) {
    return root.find_bone(lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "");
}

int position(lua_State* L) {
    const BlobImage& root = *animation::holder_argument(L, 1, "AnimationHolder", "position").root();
    const int bone = bone_of(L, root);
    const float t = animation::script_time(L, 3, "AnimationHolder:position");
    if (bone < 0)
        return 0;
    kvl::Vector3 value(0, 0, 0);
    root.position_track(static_cast<uint32_t>(bone)).evaluate(value, t);
    kvl::script::Stack results(L);
    results.push_vector3(value);
    return results.num_values();
}

int rotation(lua_State* L) {
    const BlobImage& root = *animation::holder_argument(L, 1, "AnimationHolder", "rotation").root();
    const int bone = bone_of(L, root);
    const float t = animation::script_time(L, 3, "AnimationHolder:rotation");
    if (bone < 0)
        return 0;
    kvl::GQuat value;
    root.rotation_track(static_cast<uint32_t>(bone)).evaluate(value, t);
    kvl::script::Stack results(L);
    results.push_rotation(value);
    return results.num_values();
}

int free(lua_State* L) {
    auto* holder = dynamic_cast<AnimationHolder*>(kvl::script::resolve_reference(L, 1, AnimationHolder::TYPE_ID));
    if (holder)
        holder->free();
    return 0;
}

} // namespace animation_holder_script

void animation::AnimationHolder::register_script_methods(kvl::script::ClassBinding<AnimationHolder>& binding) {
    namespace s = animation_holder_script;
    binding.property_function("length", kvl::lua_guarded<s::length>);
    binding.property_function("bones", kvl::lua_guarded<s::bones>);
    binding.function("position", kvl::lua_guarded<s::position>);
    binding.function("rotation", kvl::lua_guarded<s::rotation>);
    binding.function("free", kvl::lua_guarded<s::free>);
}
