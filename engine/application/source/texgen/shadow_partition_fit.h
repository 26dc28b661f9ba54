#pragma once
// Fitting an orthographic light camera around one depth slice of the
// viewer's frustum: the slice's corners and enclosing circle, the camera
// looking along the light, the box of the slice (stretched towards the
// light) as its screen, snapping to whole texels so that the map stays
// still while the viewer moves, and the volume that picks the slice's casters.
#include "culling/culling_manager.h"

#include "korvelx/render/render_device.h"
#include "korvelx/scene/camera.h"

#include <array>
#include <cstdint>

namespace kvl {
class Light;
}

namespace tg {

using ShadowCasterVolume = CullingManager::SweepVolume;

// The eight corners of the slice between the viewer's near range plus near
// and plus far, in the viewer's frame: near corners 0 to 3, far 4 to 7, each
// (hx, d, -hz), (-hx, d, -hz), (hx, d, hz), (-hx, d, hz). A field of view
// (radians) of exactly -1 takes the viewer's own.
std::array<kvl::Vector3, 8> frustum_slice_corners(const kvl::CameraSettings& viewer, float fov, float near_depth,
                                                  float far_depth);
// (0, 1, 0) for a direction within 0.01 of the x axis, else (1, 0, 0).
kvl::Vector3 light_up_vector(const kvl::Vector3& direction);
// Rows (forward x up, forward, their cross) normalised, and the position.
kvl::Matrix4 look_along(const kvl::Vector3& forward, const kvl::Vector3& up, const kvl::Vector3& position);
// Moves the camera back onto the grid of whole texels of its screen.
void snap_to_texel_grid(kvl::Camera& camera, uint32_t width_px, uint32_t height_px);

struct ShadowPartitionFit {
    kvl::Camera* light_camera = nullptr;
    // With a volume: copies the viewer clipped to the slice.
    kvl::Camera* culling_camera = nullptr;
    const kvl::Light* light = nullptr;
    const kvl::Camera* viewer = nullptr;
    float near_depth = 0.0f;
    float far_depth = 0.0f;
    uint32_t width_px = 0;
    uint32_t height_px = 0;
    ShadowCasterVolume* volume = nullptr;
    // Radians; -1 takes the viewer's own.
    float reference_fov = -1.0f;
    float extrusion = 64000.0f;
    bool snap = true;
};

// Places and shapes the light camera; with snapping, rectangle becomes the
// part of the map the slice covers (else it is left as it is).
void fit_shadow_partition(const ShadowPartitionFit& fit, kvl::RelativeViewport& rectangle);

} // namespace tg
