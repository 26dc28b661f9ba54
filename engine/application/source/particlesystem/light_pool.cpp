#include "particlesystem/light_pool.h"

#include "context/context.h"
#include "world/world.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace effects_tng {

int32_t LightPool::configured_size() {
    const Context* context = Context::instance();
    return context ? context->_effect_light_pool_size : 10;
}

LightPool::LightPool(int32_t size) {
    const kvl::Light prototype;
    const size_t count = static_cast<size_t>(std::max(size, 0));
    _requests.resize(count);
    for (size_t i = 0; i < count; ++i) {
        _lights.push_back(std::make_unique<kvl::Light>(prototype));
        kvl::Light& light = *_lights.back();
        light.set_enabled(false);
        light.update_shader_values();
        light.set_immediate(true);
    }
}

LightPool::~LightPool() {
    if (_world)
        for (const auto& light : _lights)
            _world->remove_light(light.get());
}

void LightPool::attach(World& world) {
    _world = &world;
    for (const auto& light : _lights)
        world.add_pooled_light(light.get());
}

LightRequest* LightPool::take_request() {
    const int32_t slot = _in_use.fetch_add(1, std::memory_order_relaxed);
    if (slot >= static_cast<int32_t>(_requests.size()))
        return nullptr;
    return &_requests[static_cast<size_t>(slot)];
}

void LightPool::apply() {
    const size_t n = std::min(static_cast<size_t>(std::max(_in_use.load(), 0)), _lights.size());
    for (size_t i = 0; i < n; ++i) {
        kvl::Light& light = *_lights[i];
        const LightRequest& request = _requests[i];
        light.set_enabled(true);
        light.update_shader_values();
        light.set_position(kvl::Vector3(request.position[0], request.position[1], request.position[2]));
        light.set_kind(request.kind);
        const kvl::LightValues& v = request.values;
        light.set_multiplier(v.multiplier);
        light.set_specular_multiplier(v.specular_multiplier);
        light.set_color(kvl::Vector3(v.color[0], v.color[1], v.color[2]));
        light.set_near_range(v.near_range);
        light.set_far_range(v.far_range);
        light.set_spot_angle_start(v.spot_angle_start * 57.295776f);
        light.set_spot_angle_end(v.spot_angle_end * 57.295776f);
        light.set_falloff_exponent(v.falloff_exponent);
        light.update_world_transform();
        light.update_shader_values();
        light.apply_controllers();
    }
    for (size_t i = n; i < _lights.size(); ++i) {
        _lights[i]->set_enabled(false);
        _lights[i]->update_shader_values();
    }
    _in_use.store(0);
}

void LightPool::reset() {
    // A pool that never joined a world has no light set to rejoin.
    if (!_world) {
        _in_use.store(0);
        return;
    }
    if (!Context::instance())
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, "false", "destruction order incorrect");
    for (const auto& light : _lights)
        _world->remove_light(light.get());
    for (const auto& light : _lights)
        _world->add_pooled_light(light.get());
    _in_use.store(0);
}

} // namespace effects_tng
