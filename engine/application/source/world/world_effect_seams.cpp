// Where decal projection and physic effects will enter the world. Until
// those systems exist each request is logged, naming what it asked for.
#include "world/slot_mask.h"
#include "world/world.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/log.h"

#include <string>

void World::project_decal(kvl::idstring decal, const kvl::Vector3& position, const kvl::Vector3& direction,
                          const kvl::Vector3& up, const kvl::GQuat& rotation, const SlotMask& slot_mask) {
    kvl::log_inf << "[World] No decal system to project " << decal << " at " << position.x << " " << position.y
                 << " " << position.z << " along " << direction.x << " " << direction.y << " " << direction.z
                 << " up " << up.x << " " << up.y << " " << up.z << " turned " << rotation.x << " " << rotation.y
                 << " " << rotation.z << " " << rotation.w << " on slots " << slot_mask.slot_list() << std::endl;
}

void World::play_physic_effect(kvl::idstring effect, lua_State* L, int index) {
    std::string target = "nothing";
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    kvl::script::with_stack_restored(L, [&] {
        const int type = lua_type(L, index);
        if (type != LUA_TUSERDATA && type != LUA_TTABLE)
            return;
        lua_getfield(L, index, "type_name");
        if (lua_type(L, -1) == LUA_TSTRING)
            target = lua_tostring(L, -1);
    });
    kvl::log_inf << "[World] No physic effect system to play " << effect << " on " << target << std::endl;
}
