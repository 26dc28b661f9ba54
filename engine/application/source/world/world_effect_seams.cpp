// Where decal projection and physic effects enter the world.
#include "world/slot_mask.h"
#include "world/world.h"
#include "decals/decal_manager.h"
#include "decals/decal_request.h"
#include "physics/physiceffects/physic_effect_manager_interface.h"

kvl::idstring World::project_decal(kvl::idstring decal, const kvl::Vector3& position, const kvl::Vector3& direction,
                                   const kvl::Vector3& up, const kvl::Vector3& normal, const SlotMask& slot_mask,
                                   const Unit* leave_out) {
    const kvl::Vector3 repaired = decal_math::repaired_up(direction, up);
    return DecalManager::instance()->project_decal(decal, position, direction, repaired, normal, leave_out,
                                                   slot_mask);
}

int32_t World::play_physic_effect(kvl::idstring effect, lua_State* L, int index) {
    if (!_physic_effect_manager)
        return -1;
    if (index < 0)
        index = lua_gettop(L) + index + 1;
    const int top = lua_gettop(L);
    return _physic_effect_manager->play(effect.c_str(), L, index, top + 1, top);
}
