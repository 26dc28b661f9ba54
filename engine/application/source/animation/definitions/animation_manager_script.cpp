// The script class "AnimationManager".
#include "animation/definitions/animation_manager.h"
#include "animation/definitions/animation_set.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"

#include "lua.h"

namespace {

// A table of the set's bone names; with a blend set (argument 3, not nil)
// only the bones it weights above 0.
int script_animatable_set_bones(lua_State* L) {
    using animation::AnimationManager;
    AnimationManager* manager = kvl::script::reference_cast<AnimationManager>(L, 1);
    if (manager == nullptr)
        kvl::script::throw_no_object(AnimationManager::TYPE_NAME, "animatable_set_bones");
    const kvl::idstring name = kvl::script::idstring_argument(L, 2);
    kvl::idstring blend_set;
    const bool with_blend_set = lua_gettop(L) >= 3 && !lua_isnil(L, 3);
    if (with_blend_set)
        blend_set = kvl::script::idstring_argument(L, 3);
    const std::vector<kvl::idstring> bones = manager->animatable_set_bones(name, with_blend_set ? &blend_set : nullptr);
    lua_createtable(L, static_cast<int>(bones.size()), 0);
    for (size_t i = 0; i < bones.size(); ++i) {
        lua_pushstring(L, bones[i].c_str());
        lua_rawseti(L, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

} // namespace

void animation::AnimationManager::register_script_methods(kvl::script::ClassBinding<AnimationManager>& binding) {
    binding.method<&AnimationManager::animation_set>("animation_set");
    binding.function("animatable_set_bones", kvl::lua_guarded<script_animatable_set_bones>);
}
