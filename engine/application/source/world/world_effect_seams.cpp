// Where decal projection and physic effects enter the world. Until the decal
// system exists each of its requests is logged, naming what it asked for.
#include "world/slot_mask.h"
#include "world/world.h"
#include "physics/physiceffects/physic_effect_manager_interface.h"

#include "korvelx/utility/log.h"

void World::project_decal(kvl::idstring decal, const kvl::Vector3& position, const kvl::Vector3& direction,
                          const kvl::Vector3& up, const kvl::GQuat& rotation, const SlotMask& slot_mask) {
    kvl::log_inf << "[World] No decal system to project " << decal << " at " << position.x << " " << position.y
                 << " " << position.z << " along " << direction.x << " " << direction.y << " " << direction.z
                 << " up " << up.x << " " << up.y << " " << up.z << " turned " << rotation.x << " " << rotation.y
                 << " " << rotation.z << " " << rotation.w << " on slots " << slot_mask.slot_list() << std::endl;
}

int32_t World::play_physic_effect(kvl::idstring effect, lua_State* L, int index) {
    if (!_physic_effect_manager)
        return -1;
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    const int top = lua_gettop(L);
    return _physic_effect_manager->play(effect.c_str(), L, index, top + 1, top);
}
