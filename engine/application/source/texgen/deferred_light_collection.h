#pragma once
// Which dynamic lights deferred shading draws and how: the lights the
// viewer can see past the occluders, farthest first with directional lights
// before all, and the cull mode and depth test of the volume a light is
// drawn as (its inside faces when the viewer may be within it).
#include "korvelx/drawing/occluder_quads.h"

#include <cstdint>
#include <vector>

namespace kvl {
class Camera;
class Light;
} // namespace kvl

namespace tg {

struct DeferredLight {
    kvl::Light* light = nullptr;
    // Squared distance from the viewer; the largest float for a directional light.
    float key = 0.0f;
};

// Fills out (emptied first) with the enabled, coloured lights other than the
// shadow light that the camera's frustum holds and no occlusion volume
// hides, sorted by key, largest first. Occluders may be null.
void collect_deferred_lights(const std::vector<kvl::Light*>& lights, const kvl::Camera& camera,
                             const std::vector<kvl::OcclusionVolume>* occluders, const kvl::Light* shadow_light,
                             std::vector<DeferredLight>& out);

// Direct3D 9 render-state values of a light volume.
struct LightVolumeStates {
    // 2 clockwise faces culled (outside drawn), 3 counter-clockwise (inside drawn).
    uint32_t cull_mode = 2;
    // 4 less-equal, 7 greater-equal.
    uint32_t depth_test = 4;
};

// An omni sphere (enlarged by 7.4 % and 20 units) reaching the camera's
// first frustum plane is drawn from inside.
LightVolumeStates omni_volume_states(const kvl::Light& light, const kvl::Camera& camera);
// A spot cone drawn from outside when all of it lies beyond the near range
// and its apex in front of the first frustum plane.
LightVolumeStates spot_volume_states(const kvl::Light& light, const kvl::Camera& camera);

} // namespace tg
