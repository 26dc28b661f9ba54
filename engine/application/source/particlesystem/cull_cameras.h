#pragma once
// Culling cameras: atoms are culled against the cameras that looked at the
// world in the previous frame. The render side appends each drawn camera to
// the list the simulation is not reading; the freeze makes that list current
// and empties the other; scripts' cameras wait in a pending list until the
// next freeze, so they count for one frame.
#include "particlesystem/simulator_states.h"
#include "particlesystem/simulators.h"

#include "korvelx/drawing/occluder_quads.h"
#include "korvelx/scene/camera.h"

#include <cstdint>
#include <vector>

namespace effects_tng {

struct CullCamera {
    // The occluders the rendering environment had selected for the camera;
    // none for script cameras.
    uint32_t occluder_set = 0;
    std::vector<kvl::OcclusionVolume> occluders;
    // A point p is inside a plane when normal · (p − point) ≥ 0.
    kvl::Frustum frustum;
    Vec4 position;
};

class CullCameraList {
public:
    void add(CullCamera camera) { _cameras.push_back(std::move(camera)); }
    void clear() { _cameras.clear(); }
    size_t size() const { return _cameras.size(); }
    const std::vector<CullCamera>& cameras() const { return _cameras; }
    void append(const CullCameraList& other) {
        _cameras.insert(_cameras.end(), other._cameras.begin(), other._cameras.end());
    }

    // The first camera whose distance limits the point misses culls it at
    // once; otherwise it is visible when one camera has it in its frustum and
    // behind none of its occluders. No camera culls everything.
    bool is_point_culled(const Vec4& point, const Vec4& near_limit, const Vec4& far_limit) const;
    // The same for a box: distances over all cameras first, then frustum and
    // occluders camera by camera.
    bool is_box_culled(const ParticleBounds& box, const Vec4& near_limit, const Vec4& far_limit) const;

private:
    std::vector<CullCamera> _cameras;
};

// A record of the camera: its frustum, its world position and the occluders.
CullCamera cull_camera_of(const kvl::Frustum& frustum, const kvl::Vector3& position,
                          const std::vector<kvl::OcclusionVolume>* occluders);

} // namespace effects_tng
