#pragma once
// The pop controllers: cast from the reference point towards the camera and,
// when something blocks the line of sight, pull the camera in to just in
// front of it, never nearer than min_r.
#include "camera/controllers/placement_controllers.h"

#include "korvelx/utility/maths/vector3.h"

namespace target_camera {

// One cast.
class PopController : public ClonedController<PopController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;

    float extra_cast = 4.0f;
    float indent = 1.0f;
    float min_r = 100.0f;
};

// Every hit both ways: obstacles between min_thickness and
// ignore_object_thickness thick that are no triangle mesh and not marked
// "camera_thick" are looked through. "zoomed" tells how far the camera came
// in this frame.
class PopAndZoomController : public ClonedController<PopAndZoomController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;
    kvl::Variant get_parameter(kvl::idstring parameter) const override;

    float extra_cast = 4.0f;
    float indent = 1.0f;
    float min_r = 100.0f;
    float min_thickness = 0.5f;
    float ignore_object_thickness = 200.0f;
    float zoomed = 0.0f;
    float last_distance = -1000.0f;
};

// A grid of casts around the view direction, filtered and interpolated, so
// the pop distance changes smoothly as the camera turns.
class SmoothPopController : public ClonedController<SmoothPopController> {
public:
    void configure(const kvl::XMLNode& node) override;
    kvl::Vector3 apply(const kvl::Vector3& current, float dt) override;
    void set_parameter(kvl::idstring parameter, lua_State* L, int index) override;

    float extra_cast = 4.0f;
    float indent = 1.0f;
    int32_t heading_rays = 32;
    int32_t pitch_rays = 16;
    float min_r = 100.0f;
};

// The weights of the smooth pop's interpolation between two grid lines a and
// b at x: (weight of a, weight of b), adding up to 1.
struct SmoothPopWeights {
    float a;
    float b;
};
SmoothPopWeights smooth_pop_pitch_weights(float pitch, float p1, float p2);
SmoothPopWeights smooth_pop_heading_weights(float heading, float h1, float h2);

// The smoothed free distance from centre at the extended radius rx in the
// direction (pitch, heading), from twelve casts on a grid fixed to the
// world's angles.
float smooth_pop_free_distance(const kvl::Vector3& centre, float rx, float pitch, float heading, int32_t heading_rays,
                               int32_t pitch_rays);

// The smooth pop of current around centre: current when the view is free,
// else the point max(free, min_r) from centre in the same direction.
kvl::Vector3 smooth_pop(const kvl::Vector3& centre, const kvl::Vector3& current, float extra_cast, float indent,
                        float min_r, int32_t heading_rays, int32_t pitch_rays);

} // namespace target_camera
