#include "korvelx/drawing/occlusion_manager.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/maths/oobb.h"

namespace kvl {

namespace occlusion_boxes {

// A frame whose +y face is one face of the box: rows r0, r1 (the outward
// axis) and r2 stay right-handed, so the quad's normal points out.
struct FaceFrame {
    int axis[3];
    float sign[3];
};

constexpr FaceFrame face_frames[6] = {
    {{2, 0, 1}, {1, 1, 1}},   {{2, 0, 1}, {1, -1, -1}}, // +x, -x
    {{0, 1, 2}, {1, 1, 1}},   {{0, 1, 2}, {1, -1, -1}}, // +y, -y
    {{1, 2, 0}, {1, 1, 1}},   {{1, 2, 0}, {1, -1, -1}}, // +z, -z
};

float half_extent(const Vector3& half, int axis) { return axis == 0 ? half.x : axis == 1 ? half.y : half.z; }

} // namespace occlusion_boxes

OcclusionManager::OcclusionManager() : _render_occluders(threaded_rendering() ? &_render_copy : &_occluders) {}

void OcclusionManager::clear() {
    _occluders.clear();
    schedule_render_state(FREEZE_OCCLUDERS);
}

void OcclusionManager::add_occluder(const Occluder& occluder) {
    _occluders.push_back(occluder);
    schedule_render_state(FREEZE_OCCLUDERS);
}

void OcclusionManager::add_box(const OOBB& box) {
    for (const occlusion_boxes::FaceFrame& face : occlusion_boxes::face_frames) {
        Matrix4 frame = Matrix4::identity();
        for (int r = 0; r < 3; ++r)
            frame.set_row(r, box.axis(face.axis[r]) * face.sign[r]);
        frame.set_row(3, box.centre());
        const Vector3 half{occlusion_boxes::half_extent(box.half_extents(), face.axis[0]),
                occlusion_boxes::half_extent(box.half_extents(), face.axis[1]),
                occlusion_boxes::half_extent(box.half_extents(), face.axis[2])};
        const Occluder quad = make_occluder_quad(frame, half);
        if ((quad.corners[1] - quad.corners[0]).length() > _min_occluder_size &&
            (quad.corners[3] - quad.corners[0]).length() > _min_occluder_size)
            _occluders.push_back(quad);
    }
    schedule_render_state(FREEZE_OCCLUDERS);
}

void OcclusionManager::freeze(uint32_t flags) {
    if (flags & FREEZE_OCCLUDERS)
        _render_copy = _occluders;
}

void OcclusionManager::select_occluders(const Camera& camera, std::vector<OcclusionVolume>& volumes) {
    OccluderCamera view;
    view.eye = camera.render_world_transform().row(3);
    for (size_t p = 0; p < camera.render_frustum().size(); ++p)
        view.frustum[p] = {camera.render_frustum()[p].point, camera.render_frustum()[p].normal};
    view.view = camera.render_view();
    view.p00 = camera.render_projection().m[0][0];
    view.p11 = camera.render_projection().m[1][1];
    // A negative bound tests nothing, like 0.
    const uint32_t most = _max_occluder_tests > 0 ? static_cast<uint32_t>(_max_occluder_tests) : 0u;
    kvl::select_occluders(*_render_occluders, view, most, volumes);
}

} // namespace kvl
