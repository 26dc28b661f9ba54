#pragma once
// The world's general lights without the pooled lights of its effect sets,
// which sit in the world's light set from the world's start.
#include "particlesystem/effect_manager.h"
#include "particlesystem/effect_set.h"
#include "world/world.h"

#include "korvelx/scene/light.h"

#include <algorithm>
#include <vector>

namespace world_test {

inline bool is_effect_pool_light(World& world, const kvl::Light* light) {
    effects_tng::EffectManager& effects = world.effect_manager();
    for (int s = 0; s < 2; ++s) {
        effects_tng::LightPool& pool = effects.set(s).light_pool();
        for (size_t i = 0; i < pool.size(); ++i)
            if (&pool.light(i) == light)
                return true;
    }
    return false;
}

inline std::vector<kvl::Light*> own_lights(World& world) {
    std::vector<kvl::Light*> own;
    for (kvl::Light* light : world.lights().lights())
        if (!is_effect_pool_light(world, light))
            own.push_back(light);
    return own;
}

} // namespace world_test
