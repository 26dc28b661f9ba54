#include "openal/world/occlusion_manager.h"

#include "openal/device/device.h"
#include "openal/world/world.h"

#include "korvelx/scene/object3d.h"

#include <algorithm>
#include <cmath>

namespace openal {

OcclusionManager::OcclusionManager(World* world, const OcclusionSettings& settings, const OcclusionHooks& hooks)
    : _settings(settings), _world(world), _hooks(hooks) {
    if (_hooks.new_mask) _mask = _hooks.new_mask();
}

OcclusionManager::~OcclusionManager() {
    if (_mask && _hooks.delete_mask) _hooks.delete_mask(_mask);
}

void OcclusionManager::set_mask_from_script(lua_State* L, int first, int last) {
    if (_hooks.mask_from_script) _hooks.mask_from_script(_mask, L, first, last);
}

void OcclusionManager::remove_probe(OcclusionProbe* probe) { std::erase(_probes, probe); }

void OcclusionManager::update() {
    const int32_t count = static_cast<int32_t>(_probes.size());
    for (int32_t visited = 0; visited < count && _budget_left > 0; ++visited) {
        _cursor = (_cursor + 1) % count;
        update_probe(*_probes[static_cast<size_t>(_cursor)]);
    }
    _budget_left = _budget_per_update;
}

void OcclusionManager::update_probe(OcclusionProbe& probe) {
    if (!_hooks.ray || !_world->listener_set().has_listeners()) return;
    const int32_t samples = std::max(_settings.samples, 1);
    probe.cursor = (probe.cursor + 1) % samples;
    probe.history.resize(static_cast<size_t>(samples), -1.0f);
    const int32_t a = probe.cursor;

    kvl::Vector3 offset;
    if (a != 0) {
        const float theta = static_cast<float>(a) * 6.28f / static_cast<float>(samples - 1);
        offset = {_settings.sample_radius * std::cos(theta), _settings.sample_radius * std::sin(theta), 0.0f};
    }
    Listener& listener = _world->listener_set().nearest(probe.position);
    const kvl::Vector3 from = listener.occlusion_source.get()->position() + offset;
    const kvl::Vector3 to = probe.position;
    const float d = (to - from).length();

    float t = 0.0f;
    if (d >= _near) {
        OcclusionRayResult result;
        _hooks.ray(result, _mask, from, to, probe.ignored_unit);
        --_budget_left;
        const float amount = result.hit ? std::clamp(d / (_margin + result.distance) - 1.0f, 0.0f, 1.0f) : 0.0f;
        const float b = probe.inverted ? 1.0f - amount : amount;
        t = std::clamp((d - _near) / (_far - _near), 0.0f, 1.0f) * b;
    }
    float& slot = probe.history[static_cast<size_t>(a)];
    slot = slot == -1.0f ? t : slot * 0.8f + t * 0.2f;

    float sum = 0.0f;
    int32_t measured = 0;
    for (float h : probe.history) {
        if (h < 0.0f) continue;
        sum += h;
        ++measured;
    }
    const float m = measured ? sum / static_cast<float>(measured) : 0.0f;
    // The source's filters come with the sources; the levels are kept here.
    if (_world->device().efx_active()) {
        probe.occlusion_low = 1.0f - m * _settings.max_lf_attenuation;
        probe.occlusion_high = 1.0f - m * _settings.max_attenuation;
    }
}

void OcclusionManager::reset() {
    for (OcclusionProbe* probe : _probes) std::fill(probe->history.begin(), probe->history.end(), 0.0f);
}

} // namespace openal
